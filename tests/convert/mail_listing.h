// The mails of a store as our reader and the engine's walk list them: per
// folder (path below the IPM subtree, Deleted Items and Lost&Found by role),
// one labelled description per mail holding the fields a conversion must keep:
// subject, sender, recipients with types, submit and delivery times, read
// state, importance, priority, sensitivity, bodies, attachments with names
// and bytes, and embedded messages nested to any depth.  Comparing two listings compares those fields
// mail by mail.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "mailstore/pst/text_encoding.h"
#include "store/messaging/message_reader.h"
#include "support/real_store.h"

namespace qm::test {

// One mail of a listing.
struct ListedMail {
  std::string subject;
  std::string text;  // "field: value" lines, embedded messages indented
};

// Mails per folder path.
using MailListing = std::map<std::string, std::vector<ListedMail>>;

// How texts are compared: as they are, or as an 8-bit (ANSI) store keeps
// them (characters outside the code page become '?').
struct TextForm {
  std::optional<std::uint32_t> ansiCodePage;
  std::string operator()(const std::string& text) const {
    if (!ansiCodePage) return text;
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return text;  // ASCII is the same in every code page
    const Bytes bytes = mailstore::pst::utf8ToCodePage(text, *ansiCodePage);
    return qm::decodeCodePage(bytes, *ansiCodePage).value_or("<undecodable>");
  }
};

namespace mail_listing_detail {

inline std::string hashOf(const Bytes& bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (auto b : bytes) h = (h ^ b) * 1099511628211ull;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%zu bytes fnv %016llx", bytes.size(), static_cast<unsigned long long>(h));
  return buf;
}

inline bool nonEmpty(const store::OptText& t) { return t && !t->empty(); }

inline std::string firstOf(std::initializer_list<const store::OptText*> texts) {
  for (const auto* t : texts)
    if (nonEmpty(*t)) return **t;
  return {};
}

inline std::string subjectOf(const store::ItemRecord& r) {
  if (!r.envelope) return {};
  if (r.envelope->subject) return r.envelope->subject->text;
  return r.envelope->conversationTopic.value_or("");
}

inline void describe(const store::ItemRecord& r, const TextForm& form, const std::string& indent, std::string& out) {
  auto line = [&](const std::string& field, const std::string& value) { out += indent + field + ": " + value + "\n"; };
  const auto& e = r.envelope ? *r.envelope : store::MessageEnvelope{};
  line("subject", form(subjectOf(r)));
  // The sender and the represented sender stand in for each other.
  line("sender", form(firstOf({&e.senderName, &e.sentRepresentingName})) + " <" +
                     form(firstOf({&e.senderEmailAddress, &e.sentRepresentingEmailAddress})) + ">");
  for (const auto& p : r.recipients) {
    // The SMTP address is the recipient's address when it has one.
    const store::OptText address = nonEmpty(p.smtpAddress) ? p.smtpAddress : p.emailAddress;
    const std::string name = firstOf({&p.displayName, &p.transmittableDisplayName, &address});
    if (name.empty()) continue;  // names no one
    const int type = p.recipientType ? static_cast<int>(*p.recipientType) & 3 : 1;
    line("recipient", std::to_string(type) + " " + form(name) + " <" + form(address.value_or("")) + ">");
  }
  auto time = [](const store::OptTime& t) {
    return t ? qm::formatIso8601Utc(*t) + " " + std::to_string(t->ticks) : "-";
  };
  line("submitted", time(e.clientSubmitTime));
  line("delivered", time(e.messageDeliveryTime));
  // A mail that stored no flags at all arrives as read.
  line("read", !e.messageFlags || (*e.messageFlags & 1) ? "yes" : "no");
  line("importance", e.importance ? std::to_string(*e.importance) : "-");
  line("priority", e.priority ? std::to_string(*e.priority) : "-");
  line("sensitivity", e.sensitivity ? std::to_string(*e.sensitivity) : "-");
  if (e.body) {
    const std::string body = form(*e.body);
    line("body", hashOf(Bytes(body.begin(), body.end())) + " \"" + body.substr(0, 40) + "\"");
  } else {
    line("body", "-");
  }
  line("html", e.bodyHtml && !e.bodyHtml->empty() ? "yes" : "no");
  line("rtf", e.rtfCompressed && !e.rtfCompressed->empty() ? "yes" : "no");
  for (const auto& a : r.attachments) {
    if (a.embedded) {
      line("embedded", form(firstOf({&a.displayName})));
      describe(*a.embedded, form, indent + "    ", out);
      continue;
    }
    if (!a.data && a.method && *a.method != 1) continue;  // by reference: no bytes to carry
    line("attachment", form(firstOf({&a.longFilename, &a.filename, &a.displayName})) + " " +
                           hashOf(a.data ? a.data->read().value_or(Bytes{}) : Bytes{}));
  }
}

}  // namespace mail_listing_detail

// The description of one mail, as a listing holds it.
inline std::string describeMail(const store::ItemRecord& record, const TextForm& form = {}) {
  std::string out;
  mail_listing_detail::describe(record, form, "", out);
  return out;
}

namespace mail_listing_detail {

// The path of a listed folder: names below the IPM subtree, Deleted Items and
// Lost&Found by role, "<outside>/..." for folders outside the user's tree.
inline std::string folderPath(const convert::ConversionEngine& engine, std::uint64_t id) {
  const auto& special = engine.specialFolders();
  const auto& folders = engine.folders();
  std::string path;
  for (int depth = 0; depth < 64; ++depth) {
    if (special.ipmSubtree && id == *special.ipmSubtree) return path;
    const auto* entry = folders.find(id);
    if (!entry) return "<outside>/" + path;
    const std::string name =
        special.deletedItems && id == *special.deletedItems ? std::string("<Deleted Items>") : entry->name;
    path = path.empty() ? name : name + "/" + path;
    if (id == convert::kLostFoundId) return path;
    if (entry->parentId == 0 || entry->parentId == id) return "<outside>/" + path;
    id = entry->parentId;
  }
  return "<loop>/" + path;
}

struct Sink final : convert::JobSink {
  std::function<void(const convert::ListedItem&, const store::ItemRecord&)> onItem;
  void recordListed(const convert::ItemRow& row, const store::ItemRecord& r) override {
    if (r.classCode == store::ItemClassCode::Mail || r.classCode == store::ItemClassCode::Other)
      onItem(row.listed(), r);
  }
};

}  // namespace mail_listing_detail

// Calls `visit` with the folder path and record of every mail (item of class
// mail or of a class no other writer takes) of the store at `path`, read
// through index builder `builder`.  False when the store does not open.
inline bool visitMails(const std::filesystem::path& path, Builder builder,
                       const std::function<void(const std::string&, const store::ItemRecord&)>& visit) {
  auto opened = RealStore::open(path, builder);
  if (!opened) return false;
  store::MessageReader messages(*opened->heaps);
  convert::StoreItemSource items(messages);
  qm::CancelToken state;
  convert::JobSink folders;
  // The first walk lists the folders (a sweep may meet a folder before its
  // parent), the second hands each mail with its folder's path.
  convert::ConversionEngine engine(*opened->index, items, {}, state, folders);
  engine.scan();
  mail_listing_detail::Sink sink;
  sink.onItem = [&](const convert::ListedItem& item, const store::ItemRecord& r) {
    visit(mail_listing_detail::folderPath(engine, item.folderId), r);
  };
  convert::ConversionEngine(*opened->index, items, {}, state, sink).scan();
  return true;
}

// The mails of the store at `path` per folder, each list sorted.
inline MailListing listMails(const std::filesystem::path& path, Builder builder, const TextForm& form = {}) {
  auto opened = RealStore::open(path, builder);
  if (!opened) return {};
  store::MessageReader messages(*opened->heaps);
  convert::StoreItemSource items(messages);
  qm::CancelToken state;
  std::vector<std::pair<std::uint64_t, ListedMail>> mails;
  mail_listing_detail::Sink sink;
  sink.onItem = [&](const convert::ListedItem& item, const store::ItemRecord& r) {
    mails.push_back({item.folderId, {form(mail_listing_detail::subjectOf(r)), describeMail(r, form)}});
  };
  convert::ConversionEngine engine(*opened->index, items, {}, state, sink);
  engine.scan();
  MailListing out;
  for (auto& [folder, mail] : mails) out[mail_listing_detail::folderPath(engine, folder)].push_back(std::move(mail));
  for (auto& [folder, list] : out)
    std::sort(list.begin(), list.end(), [](const ListedMail& a, const ListedMail& b) { return a.text < b.text; });
  return out;
}

// Expects `actual` to hold every mail of `expected` in the same folder with
// the same description (and no others).  A mismatch shows the mail of the
// same subject beside the expected one.
inline void expectSameMails(const MailListing& expected, const MailListing& actual, const std::string& what) {
  for (const auto& [folder, mails] : expected) {
    if (folder.starts_with("<outside>")) continue;  // not a user folder: not converted
    const auto it = actual.find(folder);
    const std::vector<ListedMail> none;
    const auto& got = it == actual.end() ? none : it->second;
    EXPECT_EQ(got.size(), mails.size()) << what << ": mails in folder \"" << folder << "\"";
    // Both lists are sorted by description: what is missing from `got`.
    std::vector<const ListedMail*> missing;
    for (std::size_t i = 0, j = 0; i < mails.size(); ++i) {
      while (j < got.size() && got[j].text < mails[i].text) ++j;
      if (j < got.size() && got[j].text == mails[i].text) {
        ++j;
      } else {
        missing.push_back(&mails[i]);
      }
    }
    for (const ListedMail* missed : missing) {
      const ListedMail& m = *missed;
      std::string near = "(no mail of that subject)";
      for (const auto& g : got)
        if (g.subject == m.subject) near = g.text;
      ADD_FAILURE() << what << ": folder \"" << folder << "\": mail not carried over as it was\nexpected:\n"
                    << m.text << "written:\n"
                    << near;
    }
  }
  for (const auto& [folder, mails] : actual)
    if (!mails.empty() && !expected.count(folder))
      ADD_FAILURE() << what << ": " << mails.size() << " mails in folder \"" << folder << "\" the source lacks";
}

}  // namespace qm::test

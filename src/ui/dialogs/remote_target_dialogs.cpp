/*
 * Collects where an export goes and how it signs in. One dialog takes a mail ID with a token or
 * password, one takes server, account and trusted-CA details, and one picks a readable store file
 * from the profile registry or adds one. Each dialog's accept() checks its boxes and moves any
 * typed secret out of its password box. chooseRemoteTarget runs the dialog that matches the save
 * target and, once it is accepted, fills the request's target, account and secret and returns a
 * text naming the destination. useSettings supplies a CA file and an optional host, and a CA file
 * changed in the server dialog is written back to the settings.
 */
#include "ui/dialogs/remote_target_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <system_error>

#include "jobs/store_queries.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/views/empty_state.h"

namespace qm::ui {

namespace {

// Shows a message with a single OK button. The id is passed on as given, and the answer is not
// looked at.
void tell(app::MessageService& messages, int id, const char* text, app::IconKind icon = app::IconKind::Information) {
  messages.ask({id, text, icon, app::Buttons::Ok});
}

std::string textOf(const QLineEdit* edit) { return edit->text().toStdString(); }

// The box's text into a wiped buffer; the box is emptied.  (The copy Qt
// keeps for the box is its own; clearing the box lets it go.)
jobs::Secret takeText(QLineEdit* edit) {
  // The Secret is built from the UTF-8 bytes, and those bytes are then overwritten. The box is
  // emptied too, so after an accept the password box holds nothing.
  QByteArray bytes = edit->text().toUtf8();
  jobs::Secret secret(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  jobs::wipeMemory(bytes.data(), static_cast<std::size_t>(bytes.size()));
  edit->clear();
  return secret;
}

// Password boxes mask their text and offer no context menu.
QLineEdit* passwordEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setEchoMode(QLineEdit::Password);
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  return edit;
}

QLineEdit* lineEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QPushButton* okButton(QDialog* dialog) {
  auto* ok = new QPushButton(QObject::tr("OK"), dialog);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  ok->setMinimumWidth(90);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  return ok;
}

void addCentred(QVBoxLayout* layout, QWidget* widget) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(widget);
  row->addStretch();
  layout->addLayout(row);
}

}  // namespace

// --- Office 365 --------------------------------------------------------------

Office365DetailsDialog::Office365DetailsDialog(app::MessageService& messages, QWidget* parent)
    : QDialog(parent), m_messages(messages) {
  setWindowTitle(tr("Office 365 Login Details"));
  setObjectName("office365DetailsDialog");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setColumnMinimumWidth(1, 300);
  grid->addWidget(new QLabel(tr("Enter Mail ID:-"), this), 0, 0);
  m_id = lineEdit(this, "mailId");
  grid->addWidget(m_id, 0, 1);

  auto* methods = new QHBoxLayout;
  m_useToken = new QRadioButton(tr("Access token (OAuth 2.0)"), this);
  m_useToken->setObjectName("useToken");
  m_usePassword = new QRadioButton(tr("Password"), this);
  m_usePassword->setObjectName("usePassword");
  // Token sign-in is the default, and the password box's label follows the choice.
  m_useToken->setChecked(true);
  methods->addWidget(m_useToken);
  methods->addWidget(m_usePassword);
  methods->addStretch();
  grid->addWidget(new QLabel(tr("Sign in with:-"), this), 1, 0);
  grid->addLayout(methods, 1, 1);

  m_passwordLabel = new QLabel(this);
  grid->addWidget(m_passwordLabel, 2, 0);
  m_password = passwordEdit(this, "password");
  grid->addWidget(m_password, 2, 1);
  layout->addLayout(grid);
  addCentred(layout, okButton(this));

  // Only the token button is watched. Both buttons share a parent and so are exclusive, so picking
  // either one toggles it. The direct call sets the label and m_method before any toggle.
  connect(m_useToken, &QRadioButton::toggled, this, [this] { updateMethod(); });
  updateMethod();
}

void Office365DetailsDialog::updateMethod() {
  const bool token = m_useToken->isChecked();
  m_method = token ? jobs::SignInMethod::AccessToken : jobs::SignInMethod::Password;
  m_passwordLabel->setText(token ? tr("Enter Access Token:-") : tr("Enter Password:-"));
}

// An empty box keeps the dialog open with a message, and the password message depends on the
// chosen method. The ID is copied and the secret taken only once both boxes are filled, so a
// refused accept leaves the password box as typed.
void Office365DetailsDialog::accept() {
  // As typed: neither trimmed nor checked for form.
  if (m_id->text().isEmpty()) return tell(m_messages, 115, "Enter Office 365 Email ID");
  if (m_password->text().isEmpty()) {
    if (m_method == jobs::SignInMethod::AccessToken) return tell(m_messages, 0, "Enter Office 365 Access Token");
    return tell(m_messages, 120, "Enter Office 365 Password");
  }
  m_mailId = textOf(m_id);
  m_secret = takeText(m_password);
  QDialog::accept();
}

// --- Exchange ----------------------------------------------------------------

ExchangeDetailsDialog::ExchangeDetailsDialog(app::MessageService& messages, QWidget* parent)
    : QDialog(parent), m_messages(messages) {
  setWindowTitle(tr("Exchange Server Details"));
  setObjectName("exchangeDetailsDialog");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Provide your Exchange details to successfully connect to your mailbox."), this));
  m_admin = new QRadioButton(tr("Login with Administrator account of Domain"), this);
  m_admin->setObjectName("adminMode");
  m_domainUser = new QRadioButton(tr("Login with Domain User account"), this);
  m_domainUser->setObjectName("domainUserMode");
  auto* modes = new QVBoxLayout;
  modes->setContentsMargins(20, 0, 0, 0);
  modes->addWidget(m_admin);
  modes->addWidget(m_domainUser);
  layout->addLayout(modes);

  // Each group gets a grid with a label column at least 150 and a field column at least 320 pixels
  // wide, so the three groups line up.
  auto grid = [](QGroupBox* box) {
    auto* g = new QGridLayout(box);
    g->setColumnMinimumWidth(0, 150);
    g->setColumnMinimumWidth(1, 320);
    return g;
  };

  m_adminGroup = new QGroupBox(tr("Exchange Admin Details:"), this);
  auto* admin = grid(m_adminGroup);
  m_adminAddress = lineEdit(m_adminGroup, "adminAddress");
  m_adminName = lineEdit(m_adminGroup, "adminName");
  m_adminPassword = passwordEdit(m_adminGroup, "adminPassword");
  admin->addWidget(new QLabel(tr("Admin Email ID :"), m_adminGroup), 0, 0);
  admin->addWidget(m_adminAddress, 0, 1);
  admin->addWidget(new QLabel(tr("Admin Name :"), m_adminGroup), 1, 0);
  admin->addWidget(m_adminName, 1, 1);
  admin->addWidget(new QLabel(tr("Admin Password :"), m_adminGroup), 2, 0);
  admin->addWidget(m_adminPassword, 2, 1);
  layout->addWidget(m_adminGroup);

  auto* mailboxGroup = new QGroupBox(tr("Destination Mailbox Details:"), this);
  auto* mailbox = grid(mailboxGroup);
  m_mailboxAddress = lineEdit(mailboxGroup, "mailboxAddress");
  m_mailboxName = lineEdit(mailboxGroup, "mailboxName");
  m_mailboxPassword = passwordEdit(mailboxGroup, "mailboxPassword");
  m_mailboxNameLabel = new QLabel(tr("Mailbox Name :"), mailboxGroup);
  m_mailboxPasswordLabel = new QLabel(tr("Mailbox Password :"), mailboxGroup);
  mailbox->addWidget(new QLabel(tr("Mailbox Email ID :"), mailboxGroup), 0, 0);
  mailbox->addWidget(m_mailboxAddress, 0, 1);
  mailbox->addWidget(m_mailboxNameLabel, 1, 0);
  mailbox->addWidget(m_mailboxName, 1, 1);
  mailbox->addWidget(m_mailboxPasswordLabel, 2, 0);
  mailbox->addWidget(m_mailboxPassword, 2, 1);
  layout->addWidget(mailboxGroup);

  auto* serverGroup = new QGroupBox(tr("Exchange Server Details:"), this);
  auto* server = grid(serverGroup);
  m_server = lineEdit(serverGroup, "serverName");
  m_server->setPlaceholderText(tr("host, host:port or imaps://host:port"));
  server->addWidget(new QLabel(tr("Exchange Sever Name :"), serverGroup), 0, 0);
  server->addWidget(m_server, 0, 1);
  // Checked by default, which means password sign-in. Clearing it switches to Kerberos;
  // setAdminMode and accept read the choice from this box.
  m_2010 = new QCheckBox(tr("Exchange 2010 and Higher."), serverGroup);
  m_2010->setObjectName("exchange2010");
  m_2010->setChecked(true);
  // Cleared: the user's Kerberos ticket signs in, and no password is asked.
  m_2010->setToolTip(tr("Cleared: sign in with your Kerberos ticket (kinit) instead of a password."));
  server->addWidget(m_2010, 1, 0, 1, 2);
  // A server whose certificate a private CA signed is trusted through that
  // CA's certificate (PEM); the system's CAs are trusted as well.
  auto* caRow = new QHBoxLayout;
  m_caFile = lineEdit(serverGroup, "caFile");
  m_caFile->setPlaceholderText(tr("none"));  // the system's CAs only
  // The path needs the room: the button says no more than the other dialogs' Browse.
  auto* chooseCa = new QPushButton(tr("Browse…"), serverGroup);
  chooseCa->setToolTip(tr("Trusted certificate file…"));
  chooseCa->setObjectName("caFileButton");
  chooseCa->setAutoDefault(false);
  caRow->addWidget(m_caFile, 1);
  caRow->addWidget(chooseCa);
  server->addWidget(new QLabel(tr("Trusted certificate :"), serverGroup), 2, 0);
  server->addLayout(caRow, 2, 1);
  connect(chooseCa, &QPushButton::clicked, this, &ExchangeDetailsDialog::chooseCaFile);
  // The file chooser is held as a function that chooseCaFile runs. It opens at the path currently
  // in the box.
  m_chooseCaFile = [this] {
    return QFileDialog::getOpenFileName(this, tr("Trusted certificate file"), m_caFile->text(),
                                        tr("Certificates (*.pem *.crt *.cer);;All files (*)"));
  };
  layout->addWidget(serverGroup);
  addCentred(layout, okButton(this));

  // Connected before the admin button is first checked, so that first check already runs
  // setAdminMode. A change of the version box re-applies the current mode.
  connect(m_admin, &QRadioButton::toggled, this, [this](bool on) { setAdminMode(on); });
  connect(m_2010, &QCheckBox::toggled, this, [this] { setAdminMode(adminMode()); });
  m_admin->setChecked(true);
  setAdminMode(true);
}

void ExchangeDetailsDialog::setCaFile(const std::filesystem::path& path) {
  m_caFile->setText(QString::fromStdString(path.string()));
}

// Trimmed, so blanks around the path never reach it; an empty box gives an empty path.
std::filesystem::path ExchangeDetailsDialog::caFile() const { return m_caFile->text().trimmed().toStdString(); }

void ExchangeDetailsDialog::chooseCaFile() {
  // An empty result, from a cancelled chooser or when there is no chooser, leaves the path as it
  // was.
  const QString chosen = m_chooseCaFile ? m_chooseCaFile() : QString();
  if (!chosen.isEmpty()) m_caFile->setText(chosen);
}

bool ExchangeDetailsDialog::adminMode() const { return m_admin->isChecked(); }

// The admin button's toggled signal calls this with false when the other button is picked;
// checking the already-checked button then signals nothing, so there is no loop. Admin with
// password enables the admin group and its password, and admin with Kerberos leaves the admin
// password off. Domain user enables the mailbox name, and the mailbox password only with password
// sign-in.
void ExchangeDetailsDialog::setAdminMode(bool admin) {
  // The boxes of the other mode keep what was typed, disabled.
  (admin ? m_admin : m_domainUser)->setChecked(true);
  m_adminGroup->setEnabled(admin);
  m_mailboxNameLabel->setEnabled(!admin);
  m_mailboxName->setEnabled(!admin);
  // A Kerberos sign-in takes no password.
  const bool password = m_2010->isChecked();
  m_adminPassword->setEnabled(password);
  m_mailboxPasswordLabel->setEnabled(!admin && password);
  m_mailboxPassword->setEnabled(!admin && password);
}

void ExchangeDetailsDialog::accept() {
  const bool admin = adminMode();
  const bool kerberos = !m_2010->isChecked();
  // Admin mode needs the admin name, address and password plus the mailbox address and server.
  // User mode needs the mailbox name, address and password plus the server. Under Kerberos both
  // password boxes may stay empty.
  const QLineEdit* const adminFields[] = {m_adminName, m_adminAddress, m_adminPassword, m_mailboxAddress, m_server};
  const QLineEdit* const userFields[] = {m_mailboxName, m_mailboxAddress, m_mailboxPassword, m_server};
  const auto anyEmpty = [&](const auto& fields) {
    for (const QLineEdit* f : fields)
      if (f->text().isEmpty() && !(kerberos && (f == m_adminPassword || f == m_mailboxPassword))) return true;
    return false;
  };
  if (admin ? anyEmpty(adminFields) : anyEmpty(userFields)) return tell(m_messages, 267, "Some fields are empty.");
  // GSSAPI carries no authorization identity here: the ticket opens its
  // holder's own mailbox only.
  if (kerberos && admin)
    return tell(m_messages, 0,
                "A Kerberos sign-in opens the ticket holder's own mailbox.\nChoose \"Login with Domain User "
                "account\", or check \"Exchange 2010 and Higher.\" to sign in with the administrator's password.",
                app::IconKind::Error);
  // Reached only after the empty check, so an empty server name is never parsed here; a parse
  // failure keeps the dialog open.
  const auto server = jobs::parseServerAddress(m_server->text().trimmed().toStdString());
  if (!server)
    return tell(m_messages, 0,
                "The Exchange server name is not valid.\nEnter it as host, host:port, imaps://host:port or "
                "imap://host:port.",
                app::IconKind::Error);

  // An empty path means the system's CAs only. A typed path must be readable now, though its
  // content is not checked here.
  const QString ca = m_caFile->text().trimmed();
  if (!ca.isEmpty() && !QFileInfo(ca).isReadable())
    return tell(m_messages, 0, "The trusted certificate file cannot be read.\nChoose a PEM file of certificates.",
                app::IconKind::Error);

  jobs::MailboxAccount account;
  account.host = server->host;
  account.port = server->port;
  account.tls = server->tls;
  account.caFile = ca.toStdString();
  account.method = kerberos ? jobs::SignInMethod::Kerberos : jobs::SignInMethod::Password;
  // Kerberos: the mailbox address signs in and any earlier secret is wiped. Admin: the user is the
  // admin address, actAs is the mailbox, and the secret comes from the admin box. Otherwise the
  // mailbox signs in with its own password.
  if (kerberos) {
    account.user = textOf(m_mailboxAddress);
    m_secret.wipe();
  } else if (admin) {
    // The administrator signs in and acts for the mailbox (SASL PLAIN with
    // an authorization identity).
    account.user = textOf(m_adminAddress);
    account.actAs = textOf(m_mailboxAddress);
    m_secret = takeText(m_adminPassword);
  } else {
    account.user = textOf(m_mailboxAddress);
    m_secret = takeText(m_mailboxPassword);
  }
  m_account = std::move(account);
  // True exactly when the account's method is Password.
  m_exchange2010 = m_2010->isChecked();
  QDialog::accept();
}

// --- Existing store ----------------------------------------------------------

StoreCheck checkExistingStore(const std::filesystem::path& path, std::string_view password, std::string& reason) {
  // The reason is emptied first, so only a Refused result leaves one behind.
  reason.clear();
  std::error_code ec;
  // The error_code form does not throw. A path that is missing or cannot be checked counts as not
  // a regular file and is refused.
  if (!std::filesystem::is_regular_file(path, ec)) {
    reason = path.string() + " is not a store file";
    return StoreCheck::Refused;
  }
  try {
    // Any exception from the password check also refuses, with its message as the reason. Every
    // result other than NeedsPassword counts as opening.
    return jobs::checkPstPassword(path, password) == jobs::PasswordCheck::NeedsPassword ? StoreCheck::NeedsPassword
                                                                                        : StoreCheck::Opens;
  } catch (const std::exception& e) {
    reason = e.what();
    return StoreCheck::Refused;
  }
}

StorePasswordDialog::StorePasswordDialog(app::MessageService& messages, QWidget* parent)
    : QDialog(parent), m_messages(messages) {
  setWindowTitle(tr("Enter Password"));
  setObjectName("storePasswordDialog");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Selected MS Outlook Profile is password protected.Enter password."), this));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Password :"), this));
  m_password = passwordEdit(this, "password");
  m_password->setMinimumWidth(260);
  row->addWidget(m_password, 1);
  layout->addLayout(row);
  addCentred(layout, okButton(this));
  fixDialogSize(*this);  // one size: nothing to maximise
}

void StorePasswordDialog::accept() {
  // An empty box keeps the dialog open. Otherwise the password moves into m_secret and the box is
  // emptied.
  if (m_password->text().isEmpty()) return tell(m_messages, 276, "Enter Password.", app::IconKind::Error);
  m_secret = takeText(m_password);
  QDialog::accept();
}

ExistingProfileDialog::ExistingProfileDialog(app::MessageService& messages, jobs::ProfileRegistry registry,
                                             QWidget* parent)
    : QDialog(parent), m_messages(messages), m_registry(std::move(registry)) {
  setWindowTitle(tr("MS Outlook Profiles Detail"));
  setObjectName("existingProfileDialog");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Select MS Outlook Profile listed below and click \"OK\"."), this));
  m_list = new QTreeWidget(this);
  m_list->setObjectName("profileList");
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setHeaderLabels({tr("Profile Name"), tr("Profile Path")});
  m_list->header()->resizeSection(0, 140);
  m_list->setMinimumSize(600, 220);
  new EmptyState(m_list, QString::fromLatin1(kNoProfileText));
  layout->addWidget(m_list);

  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton(tr("Add PST File…"), this);
  add->setObjectName("addPstButton");
  buttons->addWidget(add);
  buttons->addStretch();
  m_ok = okButton(this);
  buttons->addWidget(m_ok);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, &ExistingProfileDialog::addPstFile);
  // A double-click runs the same accept as OK.
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

  // By default the password is asked in a modal StorePasswordDialog. Closing it gives nullopt,
  // which accept() treats as giving up for now.
  m_askPassword = [this]() -> std::optional<jobs::Secret> {
    StorePasswordDialog ask(m_messages, this);
    if (ask.exec() != QDialog::Accepted) return std::nullopt;
    return ask.takeSecret();
  };
  m_chooseFile = [this] {
    return QFileDialog::getOpenFileName(this, tr("Add PST File"), QString(), tr("Outlook Data File (*.pst)"));
  };
}

void ExistingProfileDialog::listProfiles() {
  m_list->clear();
  std::vector<jobs::Profile> profiles;
  try {
    // A registry failure is shown and leaves the list empty, which then also brings the none-found
    // message.
    profiles = m_registry.profiles();
  } catch (const std::exception& e) {
    tell(m_messages, 0, e.what(), app::IconKind::Error);
  }
  // A store is listed only if it opens for reading now. A profile with several readable stores
  // gets one row per store, each carrying the profile's name.
  for (const auto& profile : profiles)
    for (const auto& store : profile.stores) {
      // Only store files that can be read.
      if (!std::ifstream(store.path, std::ios::binary)) continue;
      auto* row = new QTreeWidgetItem(m_list);
      row->setText(0, QString::fromStdString(profile.name));
      row->setText(1, QString::fromStdString(store.path.string()));
    }
  // OK is disabled on an empty list. accept() also returns at once in that case, so Enter does
  // nothing.
  m_ok->setEnabled(m_list->topLevelItemCount() > 0);
  if (m_list->topLevelItemCount() == 0) tell(m_messages, 262, "No MS Outlook Profile found.");
}

void ExistingProfileDialog::addPstFile() {
  const QString chosen = m_chooseFile ? m_chooseFile() : QString();
  // A cancelled chooser changes nothing.
  if (chosen.isEmpty()) return;
  const std::filesystem::path path = std::filesystem::absolute(chosen.toStdString());
  // A store opened with any password: only whether it is one matters here.
  std::string reason;
  // Checked with an empty password, so NeedsPassword is as good as Opens here; only a refusal
  // stops the add.
  if (checkExistingStore(path, {}, reason) == StoreCheck::Refused)
    return tell(m_messages, 0, ("The file cannot be added to:\n" + reason).c_str(), app::IconKind::Error);
  std::string name;
  try {
    std::vector<std::string> names;
    // Looks for a profile that already holds this file, and the first one found wins. equivalent()
    // with an error code gives false for a path that does not exist.
    for (const auto& p : m_registry.profiles()) {
      std::error_code ec;
      for (const auto& s : p.stores)
        if (name.empty() && std::filesystem::equivalent(s.path, path, ec)) name = p.name;  // already listed
      names.push_back(p.name);
    }
    if (name.empty()) {
      jobs::ProfileStore store;
      store.path = path;
      store.displayName = path.stem().string();
      // A file with an empty stem is named PST. The name counts as taken case-insensitively: stem
      // "mail" against an existing profile "Mail" goes to createProfileWithFreeName, and the name
      // it returns is kept.
      const std::string base = path.stem().string().empty() ? "PST" : path.stem().string();
      const bool taken = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return QString::fromStdString(n).compare(QString::fromStdString(base), Qt::CaseInsensitive) == 0;
      });
      if (taken) {
        name = m_registry.createProfileWithFreeName(base, store);
      } else {
        m_registry.createProfile(base, store);
        name = base;
      }
    }
  } catch (const std::exception& e) {
    return tell(m_messages, 0, e.what(), app::IconKind::Error);
  }
  // Relists from the registry and makes current the row of the added or found profile. If several
  // rows have that name, the last one ends up current.
  listProfiles();
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    auto* row = m_list->topLevelItem(i);
    if (row->text(0) == QString::fromStdString(name)) m_list->setCurrentItem(row);
  }
}

std::optional<jobs::Secret> ExistingProfileDialog::askPassword() {
  return m_askPassword ? m_askPassword() : std::nullopt;
}

void ExistingProfileDialog::accept() {
  // An empty list accepts nothing and shows nothing.
  if (m_list->topLevelItemCount() == 0) return;
  const QTreeWidgetItem* row = m_list->currentItem();
  if (!row || !row->isSelected()) return tell(m_messages, 265, "Select a Profile.");
  const std::filesystem::path path = row->text(1).toStdString();
  jobs::Secret password;
  // Tries the empty password first, so an unprotected store opens without a question.
  // NeedsPassword asks for one, and a typed password that still needs one brings the
  // wrong-password message before the next question. Closing the question returns with the dialog
  // still open; a refusal ends the attempt with its reason.
  for (;;) {
    std::string reason;
    const StoreCheck check = checkExistingStore(path, password.view(), reason);
    if (check == StoreCheck::Opens) break;
    if (check == StoreCheck::Refused) {
      // Nothing would be written to it: say so and let the user pick another.
      return tell(m_messages, 0, ("The selected store cannot be added to:\n" + reason).c_str(), app::IconKind::Error);
    }
    if (!password.empty())
      tell(m_messages, 273, "Wrong password,Can't continue!\nLogin to selected MS Outlook profile failed.",
           app::IconKind::Error);
    auto typed = askPassword();
    if (!typed) return;  // the question was closed: the list stays open
    password = std::move(*typed);
  }
  m_path = path;
  // With no password typed, the secret stays null rather than holding an empty one.
  m_secret = password.empty() ? nullptr : std::make_shared<const jobs::Secret>(std::move(password));
  QDialog::accept();
}

// --- The interface -------------------------------------------------------------

StandardRemoteTargetDialogs::StandardRemoteTargetDialogs(app::MessageService& messages, jobs::ProfileRegistry registry,
                                                         std::filesystem::path caFile)
    : m_messages(messages), m_registry(std::move(registry)), m_caFile(std::move(caFile)) {}

// A missing key reads as an empty string, which gives an empty path.
std::filesystem::path StandardRemoteTargetDialogs::caFileSetting(QSettings& settings) {
  return settings.value("remote/caFile").toString().toStdString();
}

void StandardRemoteTargetDialogs::useSettings(QSettings* settings) {
  m_settings = settings;
  // A null pointer clears m_settings, so a changed CA file is no longer written back; the CA file
  // and host already set are kept.
  if (!settings) return;
  m_caFile = caFileSetting(*settings);
  const QString host = settings->value("remote/office365Host").toString().trimmed();
  // A blank or missing host setting leaves m_office365Server as it was.
  if (!host.isEmpty()) m_office365Server = host.toStdString();
}

std::optional<std::string> StandardRemoteTargetDialogs::chooseRemoteTarget(QWidget* parent, jobs::SaveTarget target,
                                                                           jobs::SaveRequest& request) {
  switch (target) {
    case jobs::SaveTarget::Office365: {
      Office365DetailsDialog dialog(m_messages, parent);
      // A cancelled dialog returns nullopt and leaves the request unchanged.
      if (run(dialog) != QDialog::Accepted) return std::nullopt;
      request.target = jobs::SaveTarget::Office365;
      request.remote.account = {};
      // The account is reset first, so nothing from an earlier request carries over. When
      // m_office365Server does not parse, kOffice365Host on port 993 is used and tls keeps the
      // reset account's value.
      const auto server = jobs::parseServerAddress(m_office365Server);
      request.remote.account.host = server ? server->host : std::string(kOffice365Host);
      request.remote.account.port = server ? server->port : 993;
      if (server) request.remote.account.tls = server->tls;
      request.remote.account.user = dialog.mailId();
      request.remote.account.method = dialog.method();
      request.remote.account.caFile = m_caFile;
      request.remote.secret = std::make_shared<const jobs::Secret>(dialog.takeSecret());
      return dialog.mailId();
    }
    case jobs::SaveTarget::Exchange: {
      ExchangeDetailsDialog dialog(m_messages, parent);
      dialog.setCaFile(m_caFile);
      if (run(dialog) != QDialog::Accepted) return std::nullopt;
      request.target = jobs::SaveTarget::Exchange;
      request.remote.account = dialog.account();
      // The file chosen is the next export's too.
      if (dialog.caFile() != m_caFile) {
        // Only a changed path is taken, and it is stored only when settings are in use. The
        // comparison uses the dialog's trimmed path.
        m_caFile = dialog.caFile();
        if (m_settings) m_settings->setValue("remote/caFile", QString::fromStdString(m_caFile.string()));
      }
      // A Kerberos sign-in has no secret at all.
      if (dialog.account().method == jobs::SignInMethod::Kerberos)
        request.remote.secret = nullptr;
      else
        request.remote.secret = std::make_shared<const jobs::Secret>(dialog.takeSecret());
      const auto& account = dialog.account();
      const std::string mailbox = account.actAs.empty() ? account.user : account.actAs;
      std::string where;
      if (account.tls == jobs::TlsMode::Implicit) where = "imaps://";
      if (account.tls == jobs::TlsMode::StartTls) where = "imap://";
      where += account.host;
      if (account.port != 993 || account.tls != jobs::TlsMode::ByPort) {
        where += ':';
        where += std::to_string(account.port);
      }
      return mailbox + " on " + where;
    }
    case jobs::SaveTarget::ExistingPst: {
      ExistingProfileDialog dialog(m_messages, m_registry, parent);
      dialog.listProfiles();
      if (run(dialog) != QDialog::Accepted) return std::nullopt;
      // The store path goes into destination and the account is emptied. The secret is null unless
      // a password was needed.
      request.target = jobs::SaveTarget::ExistingPst;
      request.destination = dialog.storePath();
      request.remote.account = {};
      request.remote.secret = dialog.takeSecret();
      return dialog.storePath().string();
    }
    // Any other target opens no dialog and leaves the request untouched.
    default:
      return std::nullopt;
  }
}

}  // namespace qm::ui

// The dialogs of the mailbox saves: "Office 365 Login Details", "Exchange
// Server Details" and "MS Outlook Profiles Detail" with its "Enter Password"
// question.  They fill the save request's target; the save signs in and
// reports a failed sign-in itself.
//
// Passwords and tokens leave the edit boxes once, on OK, into a wiped buffer
// (jobs::Secret) that the request shares; the boxes are emptied
// then.  Nothing here writes them to the settings or the log.
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/message_service.h"
#include "jobs/mail_accounts.h"
#include "ui/frame/window_interfaces.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;
class QTreeWidget;

namespace qm::ui {

// The server of Office 365 mailboxes (the "remote/office365Host" setting, as
// "host" or "host:port", replaces it).
inline constexpr const char* kOffice365Host = "outlook.office365.com";

// "Office 365 Login Details": the mail ID and a password or an OAuth 2.0
// access token (the usual way: Office 365 no longer takes passwords over
// IMAP).
class Office365DetailsDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit Office365DetailsDialog(app::MessageService& messages, QWidget* parent = nullptr);

  // After OK: who signs in, and how.
  const std::string& mailId() const { return m_mailId; }
  jobs::SignInMethod method() const { return m_method; }
  // After OK: the password or token, moved out (empty the second time).
  jobs::Secret takeSecret() { return std::move(m_secret); }

  void accept() override;

 private:
  void updateMethod();

  app::MessageService& m_messages;
  QLineEdit* m_id;
  QLineEdit* m_password;
  QLabel* m_passwordLabel;
  QRadioButton* m_useToken;
  QRadioButton* m_usePassword;
  std::string m_mailId;
  jobs::SignInMethod m_method = jobs::SignInMethod::AccessToken;
  jobs::Secret m_secret;
};

// "Exchange Server Details": an administrator of the domain signing in for
// the destination mailbox, or the mailbox's own user.  The server is "host"
// or "host:port" (993 when no port is given).
class ExchangeDetailsDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit ExchangeDetailsDialog(app::MessageService& messages, QWidget* parent = nullptr);

  bool adminMode() const;
  void setAdminMode(bool admin);
  // The "Exchange 2010 and Higher." box as left on OK: set, the password
  // signs in; cleared, the user's Kerberos ticket does (SASL GSSAPI, the
  // account's method is Kerberos and no password is asked or kept).
  bool exchange2010OrLater() const { return m_exchange2010; }

  // "Trusted certificate :": a PEM file of certificates trusted besides
  // the system's (a private CA); empty for none.
  void setCaFile(const std::filesystem::path& path);
  std::filesystem::path caFile() const;
  // How its Browse… picks the file (a dialog unless a test
  // sets another; an empty text is Cancel).
  void setCaFileChooser(std::function<QString()> choose) { m_chooseCaFile = std::move(choose); }
  void chooseCaFile();

  // After OK: the account (host, port, user, the mailbox acted for in
  // administrator mode) and the password, moved out.
  const jobs::MailboxAccount& account() const { return m_account; }
  jobs::Secret takeSecret() { return std::move(m_secret); }

  void accept() override;

 private:
  app::MessageService& m_messages;
  QRadioButton* m_admin;
  QRadioButton* m_domainUser;
  QGroupBox* m_adminGroup;
  QLineEdit* m_adminAddress;
  QLineEdit* m_adminName;
  QLineEdit* m_adminPassword;
  QLabel* m_mailboxNameLabel;
  QLabel* m_mailboxPasswordLabel;
  QLineEdit* m_mailboxAddress;
  QLineEdit* m_mailboxName;
  QLineEdit* m_mailboxPassword;
  QLineEdit* m_server;
  QLineEdit* m_caFile;
  QCheckBox* m_2010;
  std::function<QString()> m_chooseCaFile;
  bool m_exchange2010 = false;
  jobs::MailboxAccount m_account;
  jobs::Secret m_secret;
};

// Whether an existing store can take a save with a password.
enum class StoreCheck {
  Opens,          // a store that can be added to, and the password fits (or none is set)
  NeedsPassword,  // protected, and the password does not fit
  Refused,        // not a store, damaged, unreadable: `reason` says why
};
StoreCheck checkExistingStore(const std::filesystem::path& path, std::string_view password, std::string& reason);

// "Enter Password": the password of a protected store.
class StorePasswordDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit StorePasswordDialog(app::MessageService& messages, QWidget* parent = nullptr);
  jobs::Secret takeSecret() { return std::move(m_secret); }
  void accept() override;

 private:
  app::MessageService& m_messages;
  QLineEdit* m_password;
  jobs::Secret m_secret;
};

// "MS Outlook Profiles Detail": one row per store file of every profile of
// the registry (files that cannot be read are not listed), "Add PST File…"
// to make an existing PST a profile of its own, and on OK the chosen store
// checked, its password asked for until it fits or the user gives up.
class ExistingProfileDialog final : public QDialog {
  Q_OBJECT
 public:
  ExistingProfileDialog(app::MessageService& messages, jobs::ProfileRegistry registry, QWidget* parent = nullptr);

  // Lists the profiles; shows "No MS Outlook Profile found." when there is
  // none.  Call once the dialog is set up (the tests set the choosers first).
  void listProfiles();
  // How the password is asked for and the PST file of "Add PST File…"
  // chosen (a dialog unless a test sets another; nullopt is Cancel).
  void setPasswordAsker(std::function<std::optional<jobs::Secret>()> ask) { m_askPassword = std::move(ask); }
  void setFileChooser(std::function<QString()> choose) { m_chooseFile = std::move(choose); }

  // "Add PST File…": registers the chosen store as a profile named after
  // the file (made unique) and selects its row.
  void addPstFile();

  // After OK: the store and its password (null when none was asked).
  const std::filesystem::path& storePath() const { return m_path; }
  std::shared_ptr<const jobs::Secret> takeSecret() { return std::move(m_secret); }

  QTreeWidget* list() const { return m_list; }
  void accept() override;

 private:
  std::optional<jobs::Secret> askPassword();

  app::MessageService& m_messages;
  jobs::ProfileRegistry m_registry;
  QTreeWidget* m_list;
  QPushButton* m_ok;
  std::function<std::optional<jobs::Secret>()> m_askPassword;
  std::function<QString()> m_chooseFile;
  std::filesystem::path m_path;
  std::shared_ptr<const jobs::Secret> m_secret;
};

// The RemoteTargetDialogs of the program: the three dialogs above, shown
// for the Office 365, Exchange and existing PST targets.
class StandardRemoteTargetDialogs final : public RemoteTargetDialogs {
 public:
  // `caFile`: certificates trusted besides the system's (the "remote/caFile"
  // setting), may be empty.
  StandardRemoteTargetDialogs(app::MessageService& messages, jobs::ProfileRegistry registry,
                              std::filesystem::path caFile = {});

  // The "remote/caFile" setting.
  static std::filesystem::path caFileSetting(QSettings& settings);

  // Reads the trusted certificate file and the Office 365 server from
  // `settings` ("remote/caFile", "remote/office365Host") and keeps a file
  // chosen in the Exchange dialog there.  Not owned; may be null.
  void useSettings(QSettings* settings);
  // The Office 365 server, "host" or "host:port" (993 when no port is given).
  void setOffice365Server(const std::string& server) { m_office365Server = server; }

  // Fills `request` (target, destination for an existing store, account
  // and secret) and returns the text the options dialog shows: the mail ID,
  // "mailbox on server" or the store's path.  nullopt when the dialog is
  // closed (the save is cancelled, `request` is left as it was) or for any
  // other target.
  std::optional<std::string> chooseRemoteTarget(QWidget* parent, jobs::SaveTarget target,
                                                jobs::SaveRequest& request) override;

  // Runs a dialog made by the calls above; tests replace it to drive the
  // dialog while it is open (the default is QDialog::exec).
  std::function<int(QDialog&)> run = [](QDialog& dialog) { return dialog.exec(); };

 private:
  app::MessageService& m_messages;
  jobs::ProfileRegistry m_registry;
  std::filesystem::path m_caFile;
  std::string m_office365Server = kOffice365Host;
  QSettings* m_settings = nullptr;
};

}  // namespace qm::ui

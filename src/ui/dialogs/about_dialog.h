// The About box: the product's name and version (the version the update
// check compares), the system's name and kernel version, an optional
// support link, and "View User License".
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

class QLabel;

namespace qm::ui {

// The support link of this build (both empty: no link).
#ifndef QM_SUPPORT_TEXT
#define QM_SUPPORT_TEXT ""
#endif
#ifndef QM_SUPPORT_LINK
#define QM_SUPPORT_LINK ""
#endif

struct AboutInfo {
  QString version;  // the build's version
  QString supportText = QStringLiteral(QM_SUPPORT_TEXT);
  QString supportLink = QStringLiteral(QM_SUPPORT_LINK);
  QString dataFolder;  // where eula.dat is
};

class AboutDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(AboutInfo info, QWidget* parent = nullptr);

  // Opens a web address in the desktop's browser (QDesktopServices unless
  // a test sets another); true when it was opened.
  void setUrlOpener(std::function<bool(const QUrl&)> open) { m_open = std::move(open); }
  // Shows the licence viewer (a modal viewer unless a test sets another).
  void setLicenceShower(std::function<void()> show) { m_showLicence = std::move(show); }

  // The support link, as a click on it: only http and https addresses go
  // to the opener; the link turns purple once one was opened.
  void openSupportLink();
  bool linkVisited() const { return m_visited; }
  QLabel* supportLabel() const { return m_link; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void paintLink();

  AboutInfo m_info;
  QLabel* m_link;
  bool m_visited = false;
  std::function<bool(const QUrl&)> m_open;
  std::function<void()> m_showLicence;
};

}  // namespace qm::ui

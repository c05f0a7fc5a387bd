/*
 * Builds the file URL of a numbered help page under the data folder and opens it: through the
 * replaceable opener when one is set, else through the desktop, but only if the file exists.
 */
#include "app/help_topic.h"

#include <QDesktopServices>
#include <QFileInfo>

#include "app/application.h"

namespace qm::app {

namespace {
std::function<bool(const QUrl&)>& opener() {
  static std::function<bool(const QUrl&)> fn;
  return fn;
}
}  // namespace

QUrl helpTopicUrl(int topic) {
  return QUrl::fromLocalFile(Application::dataFolder() + QStringLiteral("/help/topic-%1.html").arg(topic));
}

bool openHelpTopic(int topic) {
  const QUrl url = helpTopicUrl(topic);
  if (opener()) return opener()(url);
  if (!QFileInfo::exists(url.toLocalFile())) return false;
  return QDesktopServices::openUrl(url);
}

void setHelpOpener(std::function<bool(const QUrl&)> opener_) { opener() = std::move(opener_); }

}  // namespace qm::app

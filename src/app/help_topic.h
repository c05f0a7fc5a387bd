// The program's help: one HTML page per topic number, opened in the
// desktop's browser.  The pages lie in the data folder's "help" folder as
// "topic-<n>.html".
#pragma once

#include <QUrl>
#include <functional>

namespace qm::app {

// The page of a topic (whether or not it exists).
QUrl helpTopicUrl(int topic);

// Opens the topic's page; false when the page is missing or the desktop
// could not open it.
bool openHelpTopic(int topic);

// Replaces how a page is opened (tests); an empty function restores the
// desktop's browser.
void setHelpOpener(std::function<bool(const QUrl&)> opener);

}  // namespace qm::app

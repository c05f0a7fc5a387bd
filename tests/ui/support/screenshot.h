// saveScreenshot(widget, name): a PNG of the widget in QM_SCREENSHOT_DIR when
// that variable is set (to look at what the tests opened); nothing otherwise.
#pragma once

#include <QString>

class QWidget;

namespace qm::test {

void saveScreenshot(QWidget* widget, const QString& name);

}  // namespace qm::test

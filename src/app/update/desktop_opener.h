// Hands a verified package to the desktop: its handler for the file's type
// (a package installer, usually) opens it.  The program never runs it
// itself and never marks it executable.
#pragma once

#include <QString>

namespace qm::app::update {

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Opens a local file with the desktop's handler; true when one took it.
  virtual bool openLocalFile(const QString& path) = 0;
};

// QDesktopServices on the file's local URL (xdg-open on Linux desktops).
class SystemDesktopOpener final : public DesktopOpener {
 public:
  bool openLocalFile(const QString& path) override;
};

}  // namespace qm::app::update

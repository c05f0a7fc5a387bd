// Plain views the window uses until the full mail list, reading pane and
// typed folder views are plugged in: a flat list of rows, a read-only text
// pane, and a list of a typed folder's item subjects.
#pragma once

#include <QWidget>
#include <vector>

#include "ui/frame/window_interfaces.h"

class QTreeWidget;
class QLabel;
class QPlainTextEdit;
class QListWidget;

namespace qm::ui {

class PlaceholderListPage final : public QWidget, public ScanListPage {
  Q_OBJECT
 public:
  explicit PlaceholderListPage(QWidget* parent = nullptr);
  QWidget* widget() override { return this; }
  void clearRows() override;
  void setRows(std::span<const jobs::ItemRow> rows) override;
  void appendRows(std::span<const jobs::ItemRow> rows) override;
  void selectFirstRow() override;
  int rowCount() const;

 private:
  void activate(int row);
  QTreeWidget* m_list;
  std::vector<jobs::ItemRow> m_rows;
};

// The display-only text view: selectable, never editable.
class PlaceholderReadingPane final : public QWidget, public ReadingPaneSink {
  Q_OBJECT
 public:
  explicit PlaceholderReadingPane(QWidget* parent = nullptr);
  void clearItem() override;
  void showItem(const store::ItemRecord& record, const std::filesystem::path& tempDir) override;
  void showText(const std::string& text) override;
  QString text() const;

 private:
  QPlainTextEdit* m_text;
};

class PlaceholderFolderPage final : public QWidget, public FolderPage {
  Q_OBJECT
 public:
  PlaceholderFolderPage(const QString& title, QWidget* parent = nullptr);
  QWidget* widget() override { return this; }
  void clear() override;
  void showFolder(const std::string& folderName, std::span<const preview::ListedRecord> items) override;
  int itemCount() const;

 private:
  QString m_title;
  QLabel* m_caption;
  QListWidget* m_list;
};

}  // namespace qm::ui

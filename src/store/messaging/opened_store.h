// A store file opened for reading, with every reader above it: the layout
// probe, the index (whole-file sweep or B-tree walk), the node reader, the
// name-to-id map, the heap reader and the message reader.  What every
// command, job and test that reads a store starts with.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>

#include "store/ltp/heap_reader.h"
#include "store/ltp/named_map.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/layout.h"
#include "store/ndb/node_reader.h"
#include "store/ndb/scan_sink.h"
#include "store/ndb/store_file.h"
#include "store/ndb/store_index.h"

namespace qm::store {

enum class IndexBuilder { Sweep, BTree };

struct StoreOpenOptions {
  IndexBuilder builder = IndexBuilder::Sweep;
  TextPolicy text;           // 8-bit text of 32-bit stores (the legacy code page)
  ScanSink* sink = nullptr;  // progress of the index builder
  // Progress of the layout probe (phase progress of its page hits); may be null.
  ScanSink* probeSink = nullptr;
  // Set by someone else to stop the probe (the index builders stop through
  // `sink`'s cancelled()); may be null.
  const std::atomic<bool>* stop = nullptr;
};

// Why a store could not be opened.
enum class StoreOpenError {
  None,
  CannotOpen,  // the file cannot be read
  NotAStore,   // no layout recognised
  NoIndex,     // the builder found no index (damaged beyond use)
  Cancelled,   // stopped through `stop` or the sink before the index was built
};

// The readers hold each other's addresses: an opened store is never copied
// or moved, only held through the pointer `openStore` gives.
struct OpenedStore {
  OpenedStore() = default;
  OpenedStore(const OpenedStore&) = delete;
  OpenedStore& operator=(const OpenedStore&) = delete;

  std::unique_ptr<StoreFile> file;
  LayoutKind layout{};
  std::unique_ptr<StoreIndex> index;
  std::unique_ptr<NodeReader> nodes;
  NamedPropertyMap names;
  std::unique_ptr<HeapReader> heaps;
  std::unique_ptr<MessageReader> messages;
  // The B-tree walk was asked for, but the file is cut short and its
  // B-trees do not read: the index is the sweep's of what remains.
  bool sweptInstead = false;
};

// nullptr and `error` set when the file cannot be read as a store;
// `ioError` (when given) receives why the file could not be opened.
std::unique_ptr<OpenedStore> openStore(const std::filesystem::path& path, const StoreOpenOptions& options,
                                       StoreOpenError& error, std::error_code* ioError = nullptr);

}  // namespace qm::store

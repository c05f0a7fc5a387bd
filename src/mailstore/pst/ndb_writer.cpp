#include "mailstore/pst/ndb_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "base/crc.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "mailstore/pst/allocation_map.h"
#include "mailstore/pst/block_table.h"
#include "mailstore/pst/node_table.h"
#include "mailstore/pst/scratch_file.h"
#include "mailstore/pst/store_geometry.h"
#include "mailstore/pst/write_behind.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/disk/btree_page.h"
#include "store/ndb/disk/header.h"
#include "store/ndb/disk/internal_block.h"
#include "store/ndb/disk/trailers.h"
#include "store/ndb/inflate.h"

namespace qm::mailstore::pst {

namespace {
std::atomic<std::uint64_t> s_copiedBlocks{0};
std::atomic<bool> s_blockCopy{true};
}  // namespace

std::uint64_t copiedBlockCount() { return s_copiedBlocks.load(std::memory_order_relaxed); }
void setBlockCopy(bool on) { s_blockCopy.store(on, std::memory_order_relaxed); }

using namespace store::disk;  // NOLINT(google-build-using-namespace): the writer speaks the disk layer

namespace {

constexpr std::uint64_t kBidStep = 4;  // block ids count in steps of 4; bits 0-1 are flags
constexpr std::uint64_t kFirstBid = 4;
constexpr std::uint64_t kFirstPageBid = 1;
constexpr std::uint32_t kMaxNidIndex = 0x07FFFFFF;
// The ANSI layout's offsets are 32-bit, and its clients stop at 2 GB.
constexpr std::uint64_t kAnsiFileLimit = 0x7FFFFFFF;
// Appended bytes reach the file in pieces of about this size.
constexpr std::size_t kWriteBuffer = 1 << 20;
// The largest never-written gap the buffer bridges with zeros.
constexpr std::uint64_t kMaxBufferGap = 1 << 16;
// Internal blocks below internal blocks: data trees have two levels, subnode
// trees two per nesting, and nesting is shallow.
constexpr unsigned kMaxInternalDepth = 64;

std::uint64_t roundUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The first node-id index each type hands out lies above these ([MS-PST] 2.2.2.6).
std::array<std::uint32_t, 32> initialNidCounters() {
  std::array<std::uint32_t, 32> n{};
  n.fill(0x400);
  n[0x03] = 0x4000;   // search folders
  n[0x04] = 0x10000;  // normal messages
  n[0x08] = 0x8000;   // associated messages
  return n;
}

// A failed system call on the store's file, with the system's error and the
// path (a write that wrote nothing without one counts as a full disk).
PstIoError ioError(const char* what, const std::filesystem::path& path, int error = errno) {
  return PstIoError(std::string(what) + " " + path.string(),
                    std::error_code(error ? error : ENOSPC, std::generic_category()), path);
}

// One zlib stream reused for every block (default level, 32 KB window: the
// streams start 78 9C like the real ones).  Setting a stream up costs more
// than compressing a small block, so it is reset rather than rebuilt.
class BlockDeflater {
 public:
  BlockDeflater() { m_ok = deflateInit(&m_zs, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~BlockDeflater() {
    if (m_ok) deflateEnd(&m_zs);
  }
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  // The zlib stream of `data`; empty on failure.
  Bytes deflate(ByteView data) {
    if (!m_ok || deflateReset(&m_zs) != Z_OK) return {};
    Bytes out(deflateBound(&m_zs, static_cast<uLong>(data.size())));
    m_zs.next_in = const_cast<Bytef*>(data.data());
    m_zs.avail_in = static_cast<uInt>(data.size());
    m_zs.next_out = out.data();
    m_zs.avail_out = static_cast<uInt>(out.size());
    if (::deflate(&m_zs, Z_FINISH) != Z_STREAM_END) return {};
    out.resize(out.size() - m_zs.avail_out);
    return out;
  }

 private:
  z_stream m_zs{};
  bool m_ok = false;
};

// A data or internal block built in the write buffer whose stored bytes
// are still to be encoded (`encode`) and whose trailer still lacks the CRC
// of those bytes: the thread that writes the buffer does that work, off the
// writer's path.  `at` is where the block starts in the buffer.
struct UnfinishedBlock {
  std::size_t at;
  BlockTrailer trailer;
  bool encode;
};

void finishBlocks(std::span<std::uint8_t> buffer, const std::vector<UnfinishedBlock>& blocks,
                  const store::Layout& layout, store::Encoding encoding) {
  for (UnfinishedBlock block : blocks) {
    const std::span<std::uint8_t> stored = buffer.subspan(block.at, block.trailer.cb);
    if (block.encode) store::encodeBlock(stored, encoding, block.trailer.bid.value());
    block.trailer.dwCRC = computeCrc(stored);
    encodeBlockTrailer(
        block.trailer, layout,
        buffer.subspan(block.at + layout.blockSpan(block.trailer.cb) - layout.blockTrailer, layout.blockTrailer));
  }
}

// The old bytes of the places below an opened file's old end that a run
// wrote before it committed, so that a failed run can put them back.  The
// first few MB stay in memory, the rest goes to a scratch file beside the
// store.
class UndoLog {
 public:
  explicit UndoLog(std::filesystem::path dir) : m_scratch(std::move(dir), "temporary file of replaced bytes") {}

  void keep(std::uint64_t offset, Bytes old) {
    Entry e{offset, old.size(), 0, {}};
    if (m_inMemory + old.size() <= kInMemory) {
      m_inMemory += old.size();
      e.bytes = std::move(old);
    } else {
      e.scratchAt = m_scratchEnd;
      m_scratch.write(m_scratchEnd, old.data(), old.size());
      m_scratchEnd += old.size();
    }
    m_entries.push_back(std::move(e));
  }

  // The kept bytes, newest first: a place written twice gets the bytes it
  // had before the run last.
  template <typename Put>
  void replay(Put put) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (it->bytes.size() == it->size) {
        put(it->offset, ByteView(it->bytes));
        continue;
      }
      Bytes b(it->size);
      m_scratch.read(it->scratchAt, b.data(), b.size());
      put(it->offset, ByteView(b));
    }
  }

 private:
  static constexpr std::uint64_t kInMemory = 8u << 20;
  struct Entry {
    std::uint64_t offset = 0, size = 0, scratchAt = 0;
    Bytes bytes;  // empty when in the scratch file
  };
  std::vector<Entry> m_entries;
  ScratchFile m_scratch;
  std::uint64_t m_inMemory = 0, m_scratchEnd = 0;
};

class FileNdbWriter final : public NdbWriter {
 public:
  FileNdbWriter(UniqueFd fd, std::filesystem::path path, const NdbOptions& options)
      : m_fd(std::move(fd)),
        m_path(std::move(path)),
        m_options(options),
        m_layout(store::Layout::of(options.layout)),
        m_geometry(StoreGeometry::of(m_layout)),
        m_amap(m_geometry, m_path.parent_path()),
        m_rgnid(initialNidCounters()),
        m_blocks(m_path.parent_path()),
        m_nodes(m_path.parent_path()),
        m_undo(m_path.parent_path()) {
    m_limit = options.fileSizeLimit ? options.fileSizeLimit
                                    : (m_layout.wide() ? std::numeric_limits<std::uint64_t>::max() : kAnsiFileLimit);
    m_unique = options.unique;
    if (m_unique == 0) {
      std::random_device rd;
      m_unique = rd() | 1u;
    }
    reserveBoundary(m_geometry.amapBase);
    m_pos = m_geometry.amapBase + m_geometry.mapPagesSpan(m_geometry.amapBase);
    m_nextBoundary = m_geometry.amapBase + m_geometry.bytesPerAMap;
    m_header.wMagicClient = options.ost ? kClientOst : kClientPst;
    m_header.wVer = store::layoutVersion(m_layout.kind);
    m_header.wVerClient = options.ost ? 12 : 19;
  }

  // Until close() the header says the maps are not valid and names no B-tree
  // roots: a reader takes an unfinished file as damaged.
  void start() {
    writeHeader(kAMapInvalid, {}, {}, 0);
    flushBuffer();
  }

  // Takes over an existing store whose header was read and checked: the
  // counters come from the header, the block and node tables from walking
  // both B-trees (every page checked, anything doubtful refused), and the
  // allocation state from what the file uses: the map pages, every block and
  // every B-tree page.  New bytes go after the last of these.
  void loadExisting(std::uint64_t fileSize, Bytes headerBytes, const StoreHeader& header, std::uint64_t limit) {
    m_appending = true;
    m_oldSize = fileSize;
    m_oldHeader = std::move(headerBytes);
    m_header = header;
    m_unique = header.dwUnique;
    m_rgnid = header.rgnid;
    if (limit) m_limit = limit;
    const auto& root = header.root;
    const std::uint64_t eof = root.ibFileEof.value();
    const std::uint64_t amapLast = root.ibAMapLast.value();
    const auto& g = m_geometry;
    if (eof > fileSize) throw PstError("the store ends before the end its header names");
    if (amapLast < g.amapBase || (amapLast - g.amapBase) % g.bytesPerAMap != 0 || amapLast >= eof ||
        eof > amapLast + g.bytesPerAMap)
      throw PstError("the header's allocation map fields are not consistent");
    for (std::uint64_t b = g.amapBase; b <= amapLast; b += g.bytesPerAMap) reserveBoundary(b);
    m_nextBoundary = amapLast + g.bytesPerAMap;
    m_oldRangesEnd = m_nextBoundary;
    m_usedEnd = amapLast + g.mapPagesSpan(amapLast);
    m_loadEof = eof;

    OldTreeWalk blocks{PageType::BlockBTree};
    walkOldPage(blocks, root.blockBTree, std::nullopt, 1, m_layout.maxId, 0);
    OldTreeWalk nodes{PageType::NodeBTree};
    walkOldPage(nodes, root.nodeBTree, std::nullopt, 1, m_layout.maxId, 0);

    m_liveBlocks = m_blocks.size();
    m_firstNewIndex = m_blocks.size();
    const std::uint64_t lastBid = m_blocks.size() ? m_blocks.at(m_blocks.size() - 1).bid.value() : 0;
    m_bidNextB =
        std::max((header.bidNextB.value() + kBidStep - 1) & ~(kBidStep - 1), (lastBid & ~(kBidStep - 1)) + kBidStep);
    m_firstNewBid = BlockId{m_bidNextB};
    m_bidNextP = std::max(header.bidNextP.value(), m_maxPageBid + 1);
    findHoles();
    m_pos = m_usedEnd;
    // Past the last used byte the file holds nothing the store needs, so the
    // write buffer may bridge gaps there with zeros as it does at the end.
    m_written = m_usedEnd;
  }

 private:
  // The free space of the opened file below its last used byte: what no map
  // page, block or B-tree page it names covers.  Runs too short to be worth
  // keeping are left out.
  void findHoles() {
    const auto& g = m_geometry;
    const std::uint64_t minimum = std::max<std::uint64_t>(m_layout.blockAlign, g.slotSize) * 2;
    std::uint64_t runStart = 0, runEnd = 0;
    const auto endRun = [&] {
      if (runEnd - runStart >= minimum) m_holes.push_back({runStart, runEnd - runStart});
      runStart = runEnd = 0;
    };
    for (std::uint64_t b = g.amapBase; b < m_usedEnd; b += g.bytesPerAMap) {
      const Bytes bits = m_amap.amapBits(g.amapIndex(b));
      for (std::uint64_t byte = 0; byte < bits.size(); ++byte) {
        const std::uint64_t at = b + byte * 8 * g.slotSize;
        if (at >= m_usedEnd) break;
        if (bits[byte] == 0xFF) {
          endRun();
          continue;
        }
        for (unsigned bit = 0; bit < 8; ++bit) {
          const std::uint64_t slot = at + bit * g.slotSize;
          if (slot >= m_usedEnd || (bits[byte] & (0x80u >> bit))) {
            endRun();
          } else {
            if (runEnd != slot) {
              endRun();
              runStart = slot;
            }
            runEnd = slot + g.slotSize;
          }
        }
      }
      endRun();  // runs end at a range's end, where the next range's maps begin
    }
  }

  // A place for `size` bytes in a hole: the first that fits of the next few.
  // A hole too small for a request is dropped when none fits, so every call
  // looks at a few holes only (what is dropped stays free in the maps).
  std::optional<std::uint64_t> takeHole(std::uint64_t size, std::uint64_t align) {
    constexpr int kLookAhead = 16;
    int looked = 0;
    for (auto it = m_holes.begin(); it != m_holes.end() && looked < kLookAhead; ++it, ++looked) {
      const std::uint64_t at = roundUp(it->offset, align), end = it->offset + it->size;
      if (at + size > end) continue;
      if (at + size == end) {
        if (at == it->offset)
          m_holes.erase(it);
        else
          it->size = at - it->offset;
      } else if (at == it->offset) {
        it->offset = at + size;
        it->size = end - it->offset;
      } else {
        m_holes.insert(std::next(it), {at + size, end - at - size});
        it->size = at - it->offset;
      }
      return at;
    }
    m_holes.pop_front();
    return std::nullopt;
  }

  struct Hole {
    std::uint64_t offset = 0, size = 0;
  };

  struct OldTreeWalk {
    PageType type;
    std::uint64_t lastKey = 0;  // keys ascend through the whole tree
  };
  // B-trees of real stores are two to four levels deep.
  static constexpr unsigned kMaxOldTreeLevel = 16;

  // Marks [offset, offset + size) as used by the opened file; refuses space
  // outside it, off its alignment, or taken twice.
  void claimOld(std::uint64_t offset, std::uint64_t size, std::uint64_t align, const char* what) {
    if (offset < m_geometry.amapBase || offset % align != 0 || offset > m_loadEof || m_loadEof - offset < size)
      throw PstError(std::string(what) + " at " + std::to_string(offset) + " lies outside the store",
                     {0, m_path, ByteIndex{offset}, {}, {}});
    for (std::uint64_t at = offset; at < offset + size; at += m_geometry.slotSize)
      if (m_amap.isMarked(at))
        throw PstError(std::string(what) + " at " + std::to_string(offset) + " overlaps other data",
                       {0, m_path, ByteIndex{offset}, {}, {}});
    m_amap.mark(offset, size);
    if (offset >= m_lastBoundary) m_usedEnd = std::max(m_usedEnd, offset + size);
  }

  void walkOldPage(OldTreeWalk& walk, const BlockRef& ref, std::optional<unsigned> level, std::uint64_t low,
                   std::uint64_t high, unsigned depth) {
    const std::string what = walk.type == PageType::BlockBTree ? "block tree page" : "node tree page";
    if (depth > kMaxOldTreeLevel) throw PstError(what + ": the tree is too deep");
    const std::uint64_t size = m_geometry.pageSize;
    claimOld(ref.offset.value(), size, size, what.c_str());  // a page reached twice overlaps itself
    m_oldTreePages.push_back(ref.offset.value());
    const Bytes bytes = readAt(ref.offset.value(), size);
    const auto page = decodeBTreePage(bytes, m_layout);
    const auto at = " at " + std::to_string(ref.offset.value());
    const PstErrorValues here{0, m_path, ref.offset, ref.id, {}};
    if (!page) throw PstError(what + at + " is short", here);
    const auto& t = page->trailer;
    const auto type = static_cast<std::uint8_t>(walk.type);
    if (t.ptype != type || t.ptypeRepeat != type) throw PstError(what + at + " has the wrong page type", here);
    if (t.dwCRC != computeCrc(ByteView(bytes).first(size - m_layout.pageTrailer)))
      throw PstError(what + at + " fails its CRC", here);
    if (t.bid != ref.id) throw PstError(what + at + " carries another page id", here);
    m_maxPageBid = std::max(m_maxPageBid, t.bid.value());
    if (level ? page->cLevel != *level : page->cLevel > kMaxOldTreeLevel)
      throw PstError(what + at + " has the wrong level", here);
    if (page->cbEnt != btreeEntrySize(m_layout, walk.type, page->cLevel) ||
        page->cEnt > btreeMaxEntries(m_layout, walk.type, page->cLevel))
      throw PstError(what + at + " has wrong entry counts", here);
    if (page->cLevel > 0) {
      const auto& entries = page->branches;
      if (entries.size() != page->cEnt || entries.empty()) throw PstError(what + at + " has no entries", here);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t key = entries[i].btkey;
        if (key == 0 || key < low || key > high || (i > 0 && key <= entries[i - 1].btkey))
          throw PstError(what + at + ": keys out of order", here);
        const std::uint64_t childHigh = i + 1 < entries.size() ? entries[i + 1].btkey - 1 : high;
        walkOldPage(walk, {entries[i].bid, entries[i].ib}, page->cLevel - 1u, key, childHigh, depth + 1);
      }
      return;
    }
    if (walk.type == PageType::BlockBTree) {
      if (page->blocks.size() != page->cEnt) throw PstError(what + at + " is cut short", here);
      for (const auto& e : page->blocks) {
        const std::uint64_t bid = e.bid.value();
        if (bid == 0 || bid < low || bid > high || bid <= walk.lastKey)
          throw PstError(what + at + ": block ids out of order", here);
        walk.lastKey = bid;
        if (e.cb > m_geometry.maxBlockSize - m_layout.blockTrailer)
          throw PstError("block " + std::to_string(bid) + " is larger than a block can be",
                         {0, m_path, e.ib, e.bid, {}});
        claimOld(e.ib.value(), m_layout.blockSpan(e.cb), m_layout.blockAlign, "block");
        // cRef 0 would mean "gone" here; the tree still lists the block.
        const auto cRef = static_cast<std::uint16_t>(std::max<std::uint16_t>(1, e.cRef));
        m_blocks.append({e.bid, e.ib.value(), e.cb, cRef, m_layout.fourK() ? e.cbInflated : e.cb});
      }
    } else {
      if (page->nodes.size() != page->cEnt) throw PstError(what + at + " is cut short", here);
      for (const auto& e : page->nodes) {
        const std::uint64_t nid = e.nid.value();
        if (nid == 0 || nid < low || nid > high || nid <= walk.lastKey || nid > 0xFFFFFFFFull)
          throw PstError(what + at + ": node ids out of order", here);
        walk.lastKey = nid;
        m_nodes.put(e.nid, NodeEntry{e.bidData, e.bidSub, e.nidParent});
        bumpNidCounter(e.nid);
      }
    }
  }

 public:
  ~FileNdbWriter() override {
    if (!m_fd) return;
    if (m_appending) {
      rollBack();  // nothing when committed
      return;
    }
    try {
      flushBuffer();  // an unfinished file still holds what was written
    } catch (const PstError&) {
    }
  }

  void abandon() override {
    if (m_appending) rollBack();
  }
  bool committed() const override { return m_committed; }
  std::uint64_t fileSteps() const override { return m_steps; }

  const store::Layout& layout() const override { return m_layout; }
  std::uint64_t maxBlockData() const override { return m_geometry.maxBlockData; }
  void setDamage(const NdbDamage& damage) override { m_damage = damage; }

  BlockId writeData(ByteView data) override {
    requireOpen();
    if (data.empty()) return {};
    const std::uint64_t chunk = m_geometry.maxBlockData;
    if (data.size() <= chunk) return writeBlock(data, false);
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
      throw PstError("data of " + std::to_string(data.size()) + " bytes is too large for one node");
    const std::uint64_t perX = m_geometry.xblockEntries;
    const std::uint64_t blocks = ceilDiv(data.size(), chunk);
    if (blocks > perX * perX) throw PstError("data too large for a data tree");
    std::vector<BlockId> xblocks;
    for (std::uint64_t first = 0; first < blocks; first += perX) {
      std::vector<BlockId> bids;
      std::uint64_t bytes = 0;
      for (std::uint64_t b = first; b < std::min(blocks, first + perX); ++b) {
        const auto piece = data.subspan(b * chunk, std::min<std::uint64_t>(chunk, data.size() - b * chunk));
        bids.push_back(writeBlock(piece, false));
        bytes += piece.size();
      }
      xblocks.push_back(writeDataTreeBlock(1, bids, bytes));
    }
    if (xblocks.size() == 1) return xblocks.front();
    return writeDataTreeBlock(2, xblocks, data.size());
  }

  std::optional<store::Encoding> copyableEncoding() const override {
    if (m_layout.fourK() || m_options.encoding == store::Encoding::Cyclic) return std::nullopt;
    if (!s_blockCopy.load(std::memory_order_relaxed)) return std::nullopt;
    return m_options.encoding;
  }

  BlockId writeStoredBlock(ByteView stored, std::uint32_t crc) override {
    requireOpen();
    if (!copyableEncoding()) throw PstError("blocks of this store cannot be copied");
    if (stored.empty() || stored.size() > maxBlockData())
      throw PstError("a data block holds 1 to maxBlockData() bytes");
    return writeBlock(stored, false, crc);
  }

  BlockId writeDataTree(const std::vector<BlockId>& blocks, std::uint64_t totalSize) override {
    requireOpen();
    const std::uint64_t chunk = m_geometry.maxBlockData;
    const std::uint64_t count = blocks.size();
    if (count == 0) {
      if (totalSize) throw PstError("a data tree of " + std::to_string(totalSize) + " bytes needs blocks");
      return {};
    }
    if (totalSize <= (count - 1) * chunk || totalSize > count * chunk)
      throw PstError("a data tree of " + std::to_string(totalSize) + " bytes does not fit " + std::to_string(count) +
                     " blocks");
    if (totalSize > std::numeric_limits<std::uint32_t>::max())
      throw PstError("data of " + std::to_string(totalSize) + " bytes is too large for one node");
    const std::uint64_t perX = m_geometry.xblockEntries;
    if (count > perX * perX) throw PstError("data too large for a data tree");
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto bid = blocks[i];
      if (isInternal(bid))
        throw PstError("a data tree joins data blocks, not block " + std::to_string(bid.value()), {0, {}, {}, bid, {}});
      requireBlock(bid, "data tree");
      const std::uint64_t want = i + 1 < count ? chunk : totalSize - (count - 1) * chunk;
      if (m_blocks.at(*liveBlock(bid)).inflated != want)
        throw PstError(
            "block " + std::to_string(bid.value()) + " of a data tree does not hold " + std::to_string(want) + " bytes",
            {0, {}, {}, bid, {}});
    }
    if (count == 1) return blocks.front();
    std::vector<BlockId> xblocks;
    for (std::uint64_t first = 0; first < count; first += perX) {
      const std::vector<BlockId> bids(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                                      blocks.begin() + static_cast<std::ptrdiff_t>(std::min(count, first + perX)));
      xblocks.push_back(writeDataTreeBlock(1, bids, std::min(perX * chunk, totalSize - first * chunk)));
    }
    if (xblocks.size() == 1) return xblocks.front();
    return writeDataTreeBlock(2, xblocks, totalSize);
  }

  BlockId joinDataTrees(const std::vector<BlockId>& trees, std::uint64_t totalSize) override {
    requireOpen();
    if (trees.empty()) throw PstError("no data trees to join");
    if (trees.size() == 1) return trees.front();
    const std::uint64_t perX = m_geometry.xblockEntries;
    if (trees.size() > perX) throw PstError("data too large for a data tree");
    if (totalSize > std::numeric_limits<std::uint32_t>::max())
      throw PstError("data of " + std::to_string(totalSize) + " bytes is too large for one node");
    const std::uint64_t full = perX * m_geometry.maxBlockData;
    if (totalSize <= (trees.size() - 1) * full || totalSize > trees.size() * full)
      throw PstError("data trees of " + std::to_string(totalSize) + " bytes do not fit " +
                     std::to_string(trees.size()) + " trees");
    std::vector<BlockId> joined = trees;
    for (std::size_t i = 0; i < trees.size(); ++i) {
      const auto bid = trees[i];
      requireBlock(bid, "data tree");
      // The last tree of one block is that block (writeDataTree gives it
      // back as it is): it gets its XBLOCK here.
      if (i + 1 == trees.size() && !isInternal(bid)) {
        const std::uint64_t rest = totalSize - i * full;
        if (m_blocks.at(*liveBlock(bid)).inflated != rest)
          throw PstError(
              "block " + std::to_string(bid.value()) + " does not hold the last " + std::to_string(rest) + " bytes",
              {0, {}, {}, bid, {}});
        joined.back() = writeDataTreeBlock(1, {bid}, rest);
        break;
      }
      if (!isInternal(bid))
        throw PstError("block " + std::to_string(bid.value()) + " is not a data tree", {0, {}, {}, bid, {}});
      const std::uint64_t want = i + 1 < trees.size() ? full : totalSize - i * full;
      const BlockEntry entry = m_blocks.at(*liveBlock(bid));
      const auto tree = decodeDataTreeBlock(readAt(entry.ib, entry.cb), m_layout);
      if (!tree || tree->cLevel != 1 || tree->lcbTotal != want)
        throw PstError("data tree " + std::to_string(bid.value()) + " does not hold " + std::to_string(want) + " bytes",
                       {0, {}, {}, bid, {}});
    }
    return writeDataTreeBlock(2, joined, totalSize);
  }

  BlockId writeSubnodes(const std::vector<SubnodeRef>& subnodes) override {
    requireOpen();
    if (subnodes.empty()) return {};
    std::vector<SubnodeRef> sorted = subnodes;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.nid < b.nid; });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const auto& s = sorted[i];
      if (!s.nid || s.nid.value() > 0xFFFFFFFFull)
        throw PstError("invalid subnode id " + std::to_string(s.nid.value()), {0, {}, {}, {}, s.nid});
      if (i > 0 && sorted[i - 1].nid == s.nid)
        throw PstError("subnode id " + std::to_string(s.nid.value()) + " given twice", {0, {}, {}, {}, s.nid});
      requireBlock(s.dataBid, "subnode data");
      if (s.subnodeBid) requireBlock(s.subnodeBid, "subnode subnodes");
    }
    const std::uint64_t perLeaf = m_geometry.slEntries;
    const std::uint64_t leaves = ceilDiv(sorted.size(), perLeaf);
    if (leaves > m_geometry.siEntries) throw PstError("too many subnodes under one node");
    SubnodeBlock branch;
    branch.cLevel = 1;
    for (std::uint64_t l = 0; l < leaves; ++l) {
      // Spread the entries evenly over the leaf blocks.
      const std::uint64_t from = sorted.size() * l / leaves, to = sorted.size() * (l + 1) / leaves;
      SubnodeBlock leaf;
      for (std::uint64_t i = from; i < to; ++i)
        leaf.leaves.push_back({sorted[i].nid, sorted[i].dataBid, sorted[i].subnodeBid});
      const BlockId bid = writeBlock(encodeSubnodeBlock(leaf, m_layout), true);
      for (const auto& e : leaf.leaves) {
        addRef(e.bidData);
        if (e.bidSub) addRef(e.bidSub);
        bumpNidCounter(e.nid);
      }
      branch.branches.push_back({sorted[from].nid, bid});
    }
    if (leaves == 1) return branch.branches.front().bid;
    const BlockId bid = writeBlock(encodeSubnodeBlock(branch, m_layout), true);
    for (const auto& e : branch.branches) addRef(e.bid);
    return bid;
  }

  void releaseBlock(BlockId bid) override {
    requireOpen();
    if (auto i = liveBlock(bid); i && m_blocks.at(*i).cRef == 1) freeBlock(*i);
  }

  void putNode(NodeId nid, BlockId dataBid, BlockId subnodeBid, NodeId parentNid) override {
    requireOpen();
    if (!fitsNodeId(nid)) throw PstError("invalid node id " + std::to_string(nid.value()), {0, {}, {}, {}, nid});
    if (!fitsNodeId(parentNid) && parentNid)
      throw PstError("invalid parent node id " + std::to_string(parentNid.value()), {0, {}, {}, {}, nid});
    if (dataBid) requireBlock(dataBid, "node data");
    if (subnodeBid) {
      requireBlock(subnodeBid, "node subnodes");
      if (!isInternal(subnodeBid))
        throw PstError("subnode block id " + std::to_string(subnodeBid.value()) + " is not a subnode tree",
                       {0, {}, {}, subnodeBid, nid});
    }
    const auto old = m_nodes.find(nid);
    if (!old) ensureFits(0, 0, 1);
    if (dataBid) addRef(dataBid);
    if (subnodeBid) addRef(subnodeBid);
    m_nodes.put(nid, NodeEntry{dataBid, subnodeBid, parentNid});
    if (old) dropNodeRefs(*old);
    bumpNidCounter(nid);
  }

  void removeNode(NodeId nid) override {
    requireOpen();
    if (!fitsNodeId(nid)) return;
    const auto old = m_nodes.find(nid);
    if (!old) return;
    m_nodes.remove(nid);
    dropNodeRefs(*old);
  }

  std::optional<NodeInfo> findNode(NodeId nid) const override {
    if (!fitsNodeId(nid)) return std::nullopt;
    const auto n = m_nodes.find(nid);
    if (!n) return std::nullopt;
    return NodeInfo{n->dataBid, n->subnodeBid, n->parentNid};
  }

  std::unique_ptr<store::StoreIndex> snapshot() override {
    requireOpen();
    flushBuffer();  // a separate reader of the file sees every block
    std::vector<store::PackedBlockRef> blocks;
    blocks.reserve(m_liveBlocks);
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
      const BlockEntry b = m_blocks.at(i);
      if (b.cRef != 0) blocks.push_back(BlockRef{b.bid, ByteIndex{b.ib}, b.cb});
    }
    std::vector<store::NodeTreeEntry> nodes;
    nodes.reserve(m_nodes.size());
    auto cursor = m_nodes.cursor();
    NodeId nid;
    NodeEntry n;
    while (cursor.next(nid, n)) nodes.push_back({nid, n.dataBid, n.subnodeBid, n.parentNid});
    store::NodeTree tree = store::linkNodeTree(nodes, blocks);
    return std::make_unique<store::BTreeIndex>(m_layout, m_options.encoding, std::move(blocks), std::move(tree));
  }

  NodeId allocateNid(NidType nidType) override {
    requireOpen();
    const auto type = static_cast<std::uint8_t>(nidType);
    if (type > store::disk::kNidTypeMask) throw PstError("invalid node id type " + std::to_string(type));
    if (m_rgnid[type] >= kMaxNidIndex) throw PstError("node ids of type " + std::to_string(type) + " used up");
    return NodeId::of(nidType, ++m_rgnid[type]);
  }

  std::uint64_t committedSize() const override {
    if (m_closed) return m_closedSize;  // the B-trees are in the file now
    return projectedEof(m_pos, m_nextBoundary, m_liveBlocks, m_nodes.size());
  }

  std::uint64_t committedSizeWith(std::uint64_t bytes, std::uint64_t newNodes) const override {
    // Placed block by block as allocate() places them: a block that does
    // not fit before the next AMap starts after that AMap's pages.
    std::uint64_t pos = m_pos, next = m_nextBoundary, blocks = 0;
    const std::uint64_t most = maxBlockData();
    while (bytes > 0) {
      const std::uint64_t take = std::min(bytes, most);
      const std::uint64_t span = m_layout.blockSpan(take);
      for (;;) {
        const std::uint64_t p = roundUp(pos, m_layout.blockAlign);
        if (p + span <= next) {
          pos = p + span;
          break;
        }
        pos = next + m_geometry.mapPagesSpan(next);
        next += m_geometry.bytesPerAMap;
      }
      bytes -= take;
      ++blocks;
    }
    return projectedEof(pos, next, m_liveBlocks + blocks, m_nodes.size() + newNodes);
  }

  void close() override {
    if (m_closed) return;
    requireOpen();
    m_closing = true;
    try {
      closeFile();
    } catch (...) {
      rollBack();  // an opened file not yet committed goes back to what it was
      throw;
    }
  }

 private:
  void closeFile() {
    dropOrphans();
    writeDamagedCopies();
    const BlockRef bbt = writeBlockBTree();
    const BlockRef nbt = writeNodeBTree();
    breakPages(bbt);
    // The pages of the trees the file was opened with are free in the new maps.
    for (const auto ib : m_oldTreePages) m_amap.release(ib, m_geometry.pageSize);
    const std::uint64_t eof = m_nextBoundary;
    if (!m_appending || fileSize() < eof) resize(eof, "cannot extend");
    m_amapCount = m_geometry.amapIndex(eof - 1) + 1;
    std::uint64_t freeBytes = 0;
    for (std::uint64_t i = 0; i < m_amapCount; ++i) freeBytes += m_amap.freeSlots(i) * m_geometry.slotSize;
    const BlockId densityListBid{m_geometry.densityListOffset ? m_bidNextP++ : 0};
    // The maps of the ranges the run added (all of a new file's).
    writeMaps(m_oldRangesEnd, eof);
    if (!m_appending) writeDensityList(densityListBid);
    // Everything else reaches the disk before the header that names it.
    flushToDisk(false);
    if (m_damage.stopBeforeHeader) throw PstError("closing stopped before the header was written");
    if (!m_appending) {
      writeHeader(kAMapValid2, nbt, bbt, eof, freeBytes);
    } else {
      // The commit: one header write names the new trees.  Its maps are
      // marked not valid until the old ranges' maps are brought up to date
      // (cut off in between, the next writer rebuilds them).
      writeHeader(kAMapInvalid, nbt, bbt, eof, freeBytes);
      flushToDisk(false);
      m_committed = true;
      writeMaps(m_geometry.amapBase, m_oldRangesEnd);
      writeDensityList(densityListBid);
      // The trees the file was opened with are free space now.  Their pages
      // are wiped, or a whole-file scan would meet their entries and take old
      // versions of nodes (deleted folders, old folder tables) for live ones.
      const Bytes zeros(m_geometry.pageSize, 0);
      for (const auto ib : m_oldTreePages) writeAt(ib, zeros);
      flushToDisk(false);
      writeHeader(kAMapValid2, nbt, bbt, eof, freeBytes);
    }
    damageBlockTrailers();
    flushBuffer();
    if (m_damage.truncateTo) resize(m_damage.truncateTo, "cannot truncate");
    // What a run cut off before left past the end goes.
    else if (m_appending && fileSize() > eof)
      resize(eof, "cannot truncate");
    flushToDisk(true);
    m_behind.reset();
    UniqueFd fd = std::move(m_fd);
    m_closedSize = m_damage.truncateTo ? m_damage.truncateTo : eof;
    m_closed = true;
    if (const int error = fd.close()) throw ioError("cannot close", m_path, error);
  }

  // Puts an opened file that was not committed back as it was: the bytes
  // kept aside go back, then the file gets its old length, and the writer
  // lets the file go.  Nothing is thrown: the run's own failure is the one
  // told.
  void rollBack() noexcept {
    if (!m_appending || m_committed || !m_fd) return;
    m_buffer.clear();
    m_bufferUsed = 0;
    m_unfinished.clear();
    m_behind.reset();  // waits for the writes handed over
    const int fd = m_fd.get();
    try {
      // A place a size limit kept the run from writing was never changed.
      m_undo.replay([&](std::uint64_t offset, ByteView bytes) { (void)writeAllAt(fd, bytes, offset); });
    } catch (...) {
    }
    ::fdatasync(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) != m_oldSize)
      (void)::ftruncate(fd, static_cast<off_t>(m_oldSize));
    ::fsync(fd);
    m_fd.reset();
  }

  // ---- file access ----
  // Every write, flush and change of size of the file is a step; tests make
  // one of them fail (and every one after it, as a failing disk does) or
  // kill the process there.
  void fileStep(const char* what) {
    ++m_steps;
    if (m_damage.killAtStep && m_steps == m_damage.killAtStep) ::raise(SIGKILL);
    if (m_damage.failAtStep && m_steps >= m_damage.failAtStep) throw ioError(what, m_path, EIO);
  }
  std::uint64_t fileSize() const {
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0) throw ioError("cannot read the size of", m_path);
    return static_cast<std::uint64_t>(st.st_size);
  }
  void resize(std::uint64_t size, const char* what) {
    flushBuffer();
    if (m_behind) m_behind->drain();
    fileStep(what);
    if (::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0) throw ioError(what, m_path);
  }
  // Before the commit, the bytes an opened file had where [offset, offset +
  // size) is about to be written are kept aside.
  void keepOldBytes(std::uint64_t offset, std::size_t size) {
    if (!m_appending || m_committed || offset >= m_oldSize || size == 0) return;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_oldSize - offset));
    Bytes old(n);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(m_fd.get(), old.data() + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw ioError("cannot read", m_path);
      if (r == 0) break;  // cut short by someone else: its length comes back on a roll-back
      done += static_cast<std::size_t>(r);
    }
    old.resize(done);
    if (!old.empty()) m_undo.keep(offset, std::move(old));
  }

  void requireOpen() const {
    if (!m_fd) throw PstError("store " + m_path.string() + " is already closed");
  }
  // Writes go through one buffer that collects what is appended at the end of
  // the file and reaches the disk in large pieces (the file still grows as it
  // is filled).  Bytes for a place the buffer does not cover go out directly.
  void writeAt(std::uint64_t offset, ByteView bytes) {
    const std::uint64_t bufferEnd = m_bufferStart + m_bufferUsed;
    if (m_bufferUsed && offset >= m_bufferStart && offset + bytes.size() <= bufferEnd) {
      finishBuffered();
      std::memcpy(m_buffer.data() + (offset - m_bufferStart), bytes.data(), bytes.size());
      return;
    }
    if (const auto room = tailRoom(offset, bytes.size())) {
      if (!bytes.empty()) std::memcpy(room->data(), bytes.data(), bytes.size());
      return;
    }
    if (m_bufferUsed && offset < bufferEnd && offset + bytes.size() > m_bufferStart) flushBuffer();
    writeDirect(offset, bytes);
    m_written = std::max(m_written, offset + bytes.size());
  }
  // Room in the buffer for `size` bytes at `offset` when they are appended
  // at the end of the file; nullopt when they go elsewhere.  A gap up to them
  // (the map pages of a new AMap range, written on close) was never written,
  // so zeros in the buffer leave the file as it would be.  The room itself
  // may hold old bytes: the caller fills it whole.
  std::optional<std::span<std::uint8_t>> tailRoom(std::uint64_t offset, std::size_t size) {
    const std::uint64_t bufferEnd = m_bufferStart + m_bufferUsed;
    const bool atTail = !m_bufferUsed ? offset >= m_written : bufferEnd == m_written && offset >= bufferEnd;
    if (!atTail || size >= kWriteBuffer) return std::nullopt;
    if (!m_bufferUsed) {
      m_bufferStart = offset;
    } else if (offset - bufferEnd > kMaxBufferGap || m_bufferUsed + (offset - bufferEnd) + size > kWriteBuffer) {
      queueBuffer();  // the buffer it gives back may be a new one
      m_bufferStart = offset;
    }
    // A buffer keeps its size from one use to the next (one back from a
    // write still holds that write's bytes), so that only the gap is zeroed
    // here; a new one grows as it is filled.
    const std::size_t from = static_cast<std::size_t>(m_bufferUsed),
                      gapEnd = static_cast<std::size_t>(offset - m_bufferStart);
    if (m_buffer.capacity() < kWriteBuffer) m_buffer.reserve(kWriteBuffer);
    if (m_buffer.size() < gapEnd + size) m_buffer.resize(gapEnd + size);
    if (gapEnd > from) std::memset(m_buffer.data() + from, 0, gapEnd - from);
    m_bufferUsed = gapEnd + size;
    m_written = std::max(m_written, m_bufferStart + m_bufferUsed);
    return std::span<std::uint8_t>(m_buffer.data() + gapEnd, size);
  }
  // The buffered bytes, and every write handed over before, are in the file.
  void flushBuffer() {
    queueBuffer();
    if (m_behind) {
      m_behind->drain();
      checkBehind();
    }
  }
  // Hands the full buffer to the thread that writes behind the writer: the
  // kernel's copy of a file's bytes is a good part of a save's work.  A
  // write that fails there fails the next write or flush here.
  void queueBuffer() {
    if (!m_bufferUsed) return;
    fileStep("cannot write");
    keepOldBytes(m_bufferStart, m_bufferUsed);
    if (!m_behind) m_behind.emplace(m_fd.get());
    WriteBehind::Finish finish;
    if (!m_unfinished.empty())
      finish = [blocks = std::move(m_unfinished), layout = m_layout, encoding = m_options.encoding](
                   std::span<std::uint8_t> buffer) { finishBlocks(buffer, blocks, layout, encoding); };
    m_unfinished.clear();
    m_buffer.resize(static_cast<std::size_t>(m_bufferUsed));
    m_behind->write(m_bufferStart, std::move(m_buffer), std::move(finish));
    m_buffer = m_behind->spare();
    m_bufferUsed = 0;
    checkBehind();
  }
  // Blocks of the buffer still to be finished are finished here, before
  // their bytes are read or written over.
  void finishBuffered() {
    finishBlocks(std::span<std::uint8_t>(m_buffer).first(static_cast<std::size_t>(m_bufferUsed)), m_unfinished,
                 m_layout, m_options.encoding);
    m_unfinished.clear();
  }
  // Everything written so far is on the disk (with the file's metadata when
  // `withMetadata`).  A flush the writing thread did behind the writes and
  // that failed is told here.
  void flushToDisk(bool withMetadata) {
    flushBuffer();
    if (m_behind) m_behind->settle();
    fileStep("cannot flush");
    if ((withMetadata ? ::fsync(m_fd.get()) : ::fdatasync(m_fd.get())) != 0) throw ioError("cannot flush", m_path);
    checkBehind();
  }
  void checkBehind() const {
    if (const int error = m_behind ? m_behind->failure() : 0) throw ioError("cannot write", m_path, error);
  }
  void writeDirect(std::uint64_t offset, ByteView bytes) {
    if (m_behind) {  // after what was handed over, in order
      m_behind->drain();
      checkBehind();
    }
    fileStep("cannot write");
    keepOldBytes(offset, bytes.size());
    if (const std::error_code error = writeAllAt(m_fd.get(), bytes, offset))
      throw ioError("cannot write", m_path, error.value());
  }
  Bytes readAt(std::uint64_t offset, std::size_t size) {
    if (m_bufferUsed && offset >= m_bufferStart && offset + size <= m_bufferStart + m_bufferUsed) {
      finishBuffered();
      const auto* from = m_buffer.data() + (offset - m_bufferStart);
      return Bytes(from, from + size);
    }
    flushBuffer();
    Bytes out(size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(m_fd.get(), out.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ioError("cannot read back", m_path);
      done += static_cast<std::size_t>(n);
    }
    return out;
  }

  // ---- space ----
  void reserveBoundary(std::uint64_t boundary) {
    for (const auto& page : m_geometry.mapPagesAt(boundary)) m_amap.mark(page.offset, m_geometry.pageSize);
    m_lastBoundary = boundary;
  }

  // Appends `size` bytes at the next multiple of `align`, stepping over the
  // map pages where the next AMap begins.  An opened file's free space is
  // used first.
  std::uint64_t allocate(std::uint64_t size, std::uint64_t align) {
    if (!m_holes.empty())
      if (const auto at = takeHole(size, align)) {
        m_amap.mark(*at, size);
        return *at;
      }
    for (;;) {
      const std::uint64_t pos = roundUp(m_pos, align);
      if (pos + size <= m_nextBoundary) {
        m_pos = pos + size;
        m_amap.mark(pos, size);
        return pos;
      }
      reserveBoundary(m_nextBoundary);
      m_pos = m_nextBoundary + m_geometry.mapPagesSpan(m_nextBoundary);
      m_nextBoundary += m_geometry.bytesPerAMap;
    }
  }

  // Space for a block: the place of a freed block of the same size when there
  // is one (a node rewritten again and again then does not grow the file),
  // else the end of the file.
  std::uint64_t allocateBlock(std::uint64_t span) {
    auto& freed = m_freedBlocks[span / m_layout.blockAlign];
    if (!freed.empty()) {
      const std::uint64_t pos = freed.back();
      freed.pop_back();
      m_amap.mark(pos, span);
      return pos;
    }
    return allocate(span, m_layout.blockAlign);
  }

  std::uint64_t btreePages(std::uint64_t entries, std::uint64_t leafMax) const {
    const std::uint64_t branchMax = m_layout.maxBranch;
    std::uint64_t level = std::max<std::uint64_t>(1, ceilDiv(entries, leafMax));
    std::uint64_t total = level;
    while (level > 1) {
      level = ceilDiv(level, branchMax);
      total += level;
    }
    return total;
  }

  // The end of the file if the B-trees of `blocks` and `nodes` entries were
  // written from `pos` on: close() allocates exactly these pages.
  std::uint64_t projectedEof(std::uint64_t pos, std::uint64_t next, std::uint64_t blocks, std::uint64_t nodes) const {
    std::uint64_t count = btreePages(blocks, m_layout.maxBranch) + btreePages(nodes, m_layout.maxNodeLeaf);
    const std::uint64_t page = m_geometry.pageSize;
    while (count > 0) {
      const std::uint64_t p = roundUp(pos, page);
      const std::uint64_t fit = p + page <= next ? (next - p) / page : 0;
      if (fit > 0) {
        const std::uint64_t take = std::min(fit, count);
        pos = p + take * page;
        count -= take;
        continue;
      }
      pos = next + m_geometry.mapPagesSpan(next);
      next += m_geometry.bytesPerAMap;
    }
    return next;
  }

  // Throws StoreFullError when `bytes` more (one block) and the given new
  // entries would take the closed file past its limit.
  void ensureFits(std::uint64_t bytes, std::uint64_t newBlocks, std::uint64_t newNodes) const {
    if (m_limit == std::numeric_limits<std::uint64_t>::max() || m_closing) return;
    std::uint64_t pos = m_pos, next = m_nextBoundary;
    if (bytes) {
      for (;;) {
        const std::uint64_t p = roundUp(pos, m_layout.blockAlign);
        if (p + bytes <= next) {
          pos = p + bytes;
          break;
        }
        pos = next + m_geometry.mapPagesSpan(next);
        next += m_geometry.bytesPerAMap;
      }
    }
    const std::uint64_t eof = projectedEof(pos, next, m_liveBlocks + newBlocks, m_nodes.size() + newNodes);
    if (eof > m_limit)
      throw StoreFullError("the store would grow to " + std::to_string(eof) + " bytes, past its limit of " +
                           std::to_string(m_limit));
  }

  // ---- blocks ----
  // With `storedCrc`, `logical` is a data block already in the store's
  // encoding (and never compressed: see copyableEncoding), whose stored bytes
  // have that CRC.
  BlockId writeBlock(ByteView logical, bool internal, std::optional<std::uint32_t> storedCrc = std::nullopt) {
    // Like the real 4 KB-layout blocks: a zlib stream when that is smaller.
    // Only in stores without encoding: readers disagree on whether an
    // encoded store's compressed blocks are decoded after inflating (ours
    // does not, libpff does), so such stores keep their blocks plain.
    const bool compress = !internal && !storedCrc && m_layout.fourK() && m_options.encoding == store::Encoding::None;
    Bytes deflated;
    if (compress) {
      deflated = m_deflater.deflate(logical);
      if (deflated.size() >= logical.size()) deflated.clear();
      // A plain block must not look like a zlib stream to a 4 KB reader.
      if (deflated.empty() && store::looksCompressed(logical)) deflated = m_deflater.deflate(logical);
    }
    const ByteView stored = deflated.empty() ? logical : ByteView(deflated);
    // An opened file may bring counters close to what its ids can hold.
    if (m_bidNextB > m_layout.maxId - kBidStep) throw PstError("the store's block ids are used up");
    const BlockId bid{m_bidNextB | (internal ? kInternalBid : 0)};
    const std::uint64_t span = m_layout.blockSpan(stored.size());
    ensureFits(span, 1, 0);
    m_bidNextB += kBidStep;
    const std::uint64_t pos = allocateBlock(span);
    // The block is built where it goes in the write buffer, or else in a
    // buffer of its own: the stored bytes, zero padding, then the trailer.
    const auto room = tailRoom(pos, span);
    const bool buffered = room.has_value();
    if (!buffered) m_blockBuffer.resize(span);
    const std::span<std::uint8_t> block = buffered ? *room : std::span<std::uint8_t>(m_blockBuffer);
    std::memcpy(block.data(), stored.data(), stored.size());
    std::memset(block.data() + stored.size(), 0, block.size() - stored.size());
    const std::span<std::uint8_t> storedHere = block.first(stored.size());
    const bool encode = !internal && !storedCrc && deflated.empty();
    const std::size_t storedSize = stored.size();
    BlockTrailer trailer;
    if (buffered && !storedCrc) {
      // Encoded and given its CRC by the thread that writes the buffer.
      trailer.cb = static_cast<std::uint16_t>(storedSize);
      trailer.wSig = computeSig(pos, bid.value());
      trailer.bid = bid;
      trailer.cbInflated = static_cast<std::uint32_t>(logical.size());
      m_unfinished.push_back({static_cast<std::size_t>(pos - m_bufferStart), trailer, encode});
    } else if (storedCrc) {
      // The CRC is over the stored bytes, which are those it came with.
      trailer.cb = static_cast<std::uint16_t>(storedSize);
      trailer.wSig = computeSig(pos, bid.value());
      trailer.dwCRC = *storedCrc;
      trailer.bid = bid;
      trailer.cbInflated = static_cast<std::uint32_t>(logical.size());
      s_copiedBlocks.fetch_add(1, std::memory_order_relaxed);
    } else {
      if (encode) store::encodeBlock(storedHere, m_options.encoding, bid.value());
      trailer = makeBlockTrailer(bid, ByteIndex{pos}, storedHere, static_cast<std::uint32_t>(logical.size()));
    }
    encodeBlockTrailer(trailer, m_layout, block.last(m_layout.blockTrailer));
    if (!buffered) writeAt(pos, m_blockBuffer);
    m_blocks.append({bid, pos, static_cast<std::uint16_t>(storedSize), 1, static_cast<std::uint16_t>(logical.size())});
    ++m_liveBlocks;
    return bid;
  }

  BlockId writeDataTreeBlock(std::uint8_t level, const std::vector<BlockId>& children, std::uint64_t total) {
    DataTreeBlock x;
    x.cLevel = level;
    x.lcbTotal = static_cast<std::uint32_t>(total);
    x.rgbid = children;
    const BlockId bid = writeBlock(encodeDataTreeBlock(x, m_layout), true);
    for (auto child : children) addRef(child);
    return bid;
  }

  // The position of a live block (one still referenced) in the table.
  std::optional<std::size_t> liveBlock(BlockId bid) const {
    const auto i = m_blocks.indexOf(bid);
    if (!i || m_blocks.at(*i).cRef == 0) return std::nullopt;
    return i;
  }
  void requireBlock(BlockId bid, const char* what) {
    if (!liveBlock(bid))
      throw PstError(std::string(what) + ": no block with id " + std::to_string(bid.value()), {0, {}, {}, bid, {}});
  }
  void addRef(BlockId bid) {
    const auto i = liveBlock(bid);
    if (!i) throw PstError("no block with id " + std::to_string(bid.value()), {0, {}, {}, bid, {}});
    BlockEntry b = m_blocks.at(*i);
    if (b.cRef == 0xFFFF)
      throw PstError("block " + std::to_string(bid.value()) + " has too many references", {0, {}, {}, bid, {}});
    ++b.cRef;
    m_blocks.set(*i, b);
  }
  void dropRef(BlockId bid, unsigned depth = 0) {
    const auto i = liveBlock(bid);
    if (!i) return;
    BlockEntry b = m_blocks.at(*i);
    --b.cRef;
    m_blocks.set(*i, b);
    if (b.cRef == 1) freeBlock(*i, depth);
  }
  void dropNodeRefs(const NodeEntry& n) {
    if (n.dataBid) dropRef(n.dataBid);
    if (n.subnodeBid) dropRef(n.subnodeBid);
  }

  // Gives a block's space back; an internal block first drops the references
  // it holds on its children (read back from the file, not kept in memory).
  void freeBlock(std::size_t index, unsigned depth = 0) {
    BlockEntry copy = m_blocks.at(index);
    copy.cRef = 0;
    m_blocks.set(index, copy);
    --m_liveBlocks;
    const std::uint64_t span = m_layout.blockSpan(copy.cb);
    m_amap.release(copy.ib, span);
    // Real trees are a few levels deep; a chain of internal blocks deeper
    // than that (a damaged opened file) keeps the rest of its blocks.
    if (isInternal(copy.bid) && depth < kMaxInternalDepth) {
      const Bytes stored = readAt(copy.ib, copy.cb);
      // A block of the opened file counts only when its trailer vouches for
      // it: a damaged one must not take references from live blocks.
      if (copy.bid >= m_firstNewBid || trailerVouches(copy, stored))
        for (auto child : internalBlockChildren(stored, m_layout)) dropRef(child, depth + 1);
    }
    // Reused only while the file is still being filled (close() writes no
    // blocks), and never the place of a block the opened file still names.
    if (!m_closing && copy.bid >= m_firstNewBid) m_freedBlocks[span / m_layout.blockAlign].push_back(copy.ib);
  }

  bool trailerVouches(const BlockEntry& b, ByteView stored) {
    const std::uint64_t span = m_layout.blockSpan(b.cb);
    const auto t = decodeBlockTrailer(readAt(b.ib + span - m_layout.blockTrailer, m_layout.blockTrailer), m_layout);
    return t && t->bid == b.bid && t->cb == b.cb && t->dwCRC == computeCrc(stored);
  }

  void dropOrphans() {
    // Parents always have higher ids than their children, so walking down
    // frees a whole unreferenced tree in one pass.  Blocks an opened file
    // already had stay as its block tree lists them.
    for (std::size_t i = m_blocks.size(); i-- > m_firstNewIndex;)
      if (m_blocks.at(i).cRef == 1) freeBlock(i);
  }

  void bumpNidCounter(NodeId nid) {
    const auto type = static_cast<std::size_t>(nid.type());
    m_rgnid[type] = std::max(m_rgnid[type], static_cast<std::uint32_t>(nid.index()));
  }
  // Node ids take 32 bits in the node B-tree of every layout; 0 is no node.
  static bool fitsNodeId(NodeId nid) { return nid && nid.value() <= 0xFFFFFFFFull; }

  // ---- B-trees ----
  struct WrittenPage {
    BlockId bid;
    ByteIndex ib;
  };

  // Writes a B-tree over `count` leaf entries that `next()` hands out in key
  // order, one page at a time (the entries are never all copied at once).
  template <typename Entry, typename Next, typename KeyOf>
  BlockRef writeBTree(PageType type, std::uint64_t count, Next next, KeyOf keyOf, std::vector<BTreePage>* firstLeaf,
                      std::vector<WrittenPage>* firstLeafAt) {
    const std::uint64_t leafMax = btreeMaxEntries(m_layout, type, 0);
    const std::uint64_t leaves = std::max<std::uint64_t>(1, ceilDiv(count, leafMax));
    std::vector<BranchEntry> level;
    for (std::uint64_t l = 0; l < leaves; ++l) {
      const std::uint64_t from = count * l / leaves, to = count * (l + 1) / leaves;
      BTreePage page;
      page.cLevel = 0;
      page.cEntMax = static_cast<std::uint16_t>(leafMax);
      page.cbEnt = btreeEntrySize(m_layout, type, 0);
      page.cEnt = static_cast<std::uint16_t>(to - from);
      std::uint64_t firstKey = 0;
      for (std::uint64_t i = from; i < to; ++i) {
        const Entry e = next();
        if (i == from) firstKey = keyOf(e);
        if constexpr (std::is_same_v<Entry, NodeLeafEntry>)
          page.nodes.push_back(e);
        else
          page.blocks.push_back(e);
      }
      const auto at = writePage(page, type);
      if (l == 0 && firstLeaf) {
        firstLeaf->push_back(page);
        firstLeafAt->push_back(at);
      }
      level.push_back({firstKey, at.bid, at.ib});
    }
    std::uint8_t cLevel = 0;
    while (level.size() > 1) {
      ++cLevel;
      const std::uint64_t max = btreeMaxEntries(m_layout, type, cLevel);
      const std::uint64_t pages = ceilDiv(level.size(), max);
      std::vector<BranchEntry> up;
      for (std::uint64_t p = 0; p < pages; ++p) {
        const std::uint64_t from = level.size() * p / pages, to = level.size() * (p + 1) / pages;
        BTreePage page;
        page.cLevel = cLevel;
        page.cEntMax = static_cast<std::uint16_t>(max);
        page.cbEnt = btreeEntrySize(m_layout, type, cLevel);
        page.cEnt = static_cast<std::uint16_t>(to - from);
        page.branches.assign(level.begin() + static_cast<std::ptrdiff_t>(from),
                             level.begin() + static_cast<std::ptrdiff_t>(to));
        const auto at = writePage(page, type);
        up.push_back({level[from].btkey, at.bid, at.ib});
      }
      level = std::move(up);
    }
    return {level.front().bid, level.front().ib, 0};
  }

  WrittenPage writePage(const BTreePage& page, PageType type) {
    if (m_bidNextP >= m_layout.maxId) throw PstError("the store's page ids are used up");
    const BlockId bid{m_bidNextP++};
    const ByteIndex ib{allocate(m_geometry.pageSize, m_geometry.pageSize)};
    writeAt(ib.value(), encodeBTreePage(page, type, bid, ib, m_layout));
    return {bid, ib};
  }

  BlockRef writeBlockBTree() {
    std::size_t i = 0;
    auto next = [&]() {
      while (m_blocks.at(i).cRef == 0) ++i;
      const BlockEntry b = m_blocks.at(i++);
      return BlockLeafEntry{b.bid, ByteIndex{b.ib}, b.cb, b.cRef,
                            static_cast<std::uint16_t>(m_layout.fourK() ? b.inflated : 0)};
    };
    return writeBTree<BlockLeafEntry>(
        PageType::BlockBTree, m_liveBlocks, next, [](const BlockLeafEntry& e) { return e.bid.value(); }, nullptr,
        nullptr);
  }

  BlockRef writeNodeBTree() {
    auto cursor = m_nodes.cursor();
    auto next = [&]() {
      NodeId nid;
      NodeEntry n;
      if (!cursor.next(nid, n)) throw PstError("node table ended early");
      return NodeLeafEntry{nid, n.dataBid, n.subnodeBid, n.parentNid};
    };
    return writeBTree<NodeLeafEntry>(
        PageType::NodeBTree, m_nodes.size(), next, [](const NodeLeafEntry& e) { return e.nid.value(); },
        &m_firstNodeLeaf, &m_firstNodeLeafAt);
  }

  // ---- maps and header ----
  // The map pages of the AMap ranges that start in [from, to).
  void writeMaps(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = 0; i < m_amapCount; ++i) {
      const std::uint64_t boundary = m_geometry.amapBase + i * m_geometry.bytesPerAMap;
      if (boundary < from || boundary >= to) continue;
      for (const auto& page : m_geometry.mapPagesAt(boundary)) {
        Bytes data;
        switch (page.type) {
          case PageType::AllocationMap:
            data = amapPageData(m_amap, i, m_geometry);
            break;
          case PageType::PageMap:
            data = pmapPageData(m_geometry);
            break;
          case PageType::FreeMap:
            data = fmapPageData(m_amap, boundary, m_amapCount, m_geometry);
            break;
          case PageType::FreePageMap:
            data = fpmapPageData(m_geometry);
            break;
          default:
            break;
        }
        writeFinishedPage(std::move(data), page.type, BlockId{page.offset},
                          page.offset);  // a map page's id is its offset
      }
    }
  }
  void writeDensityList(BlockId bid) {
    if (m_geometry.densityListOffset)
      writeFinishedPage(densityListPageData(m_amap, m_amapCount, m_geometry), PageType::DensityList, bid,
                        *m_geometry.densityListOffset);
  }

  void writeFinishedPage(Bytes data, PageType type, BlockId bid, std::uint64_t ib) {
    const auto trailer = makePageTrailer(type, bid, ByteIndex{ib}, data);
    data.resize(m_geometry.pageSize, 0);
    encodePageTrailer(trailer, m_layout, data);
    writeAt(ib, data);
  }

  void writeHeader(std::uint8_t amapValid, BlockRef nbt, BlockRef bbt, std::uint64_t eof, std::uint64_t amapFree = 0) {
    StoreHeader h = m_header;
    h.bidNextB = BlockId{m_bidNextB};
    h.bidNextP = BlockId{m_bidNextP};
    h.dwUnique = m_unique;
    h.rgnid = m_rgnid;
    h.root.ibFileEof = ByteIndex{eof};
    h.root.ibAMapLast = ByteIndex{m_lastBoundary};
    h.root.cbAMapFree = amapFree;
    h.root.cbPMapFree = 0;  // every PMap bit is 1
    h.root.nodeBTree = nbt;
    h.root.blockBTree = bbt;
    h.root.fAMapValid = amapValid;
    // rgbFM: the longest free run of each of the first 128 AMaps; rgbFP: one
    // bit per PMap, all 1 like the PMaps themselves.
    h.rgbFM.fill(0);
    for (std::uint64_t i = 0; i < 128 && i < m_amapCount; ++i)
      h.rgbFM[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, m_amap.longestFreeRun(i)));
    h.rgbFP.fill(0xFF);
    h.bCryptMethod = static_cast<std::uint8_t>(m_options.encoding);
    Bytes bytes = encodeStoreHeader(h, m_layout);
    if (!m_oldHeader.empty()) keepOldHeaderBytes(bytes);
    if (amapValid != kAMapInvalid && m_damage.badHeaderCrc) {
      bytes[4] ^= 0xFF;
      if (m_layout.wide()) bytes[524] ^= 0xFF;
    }
    bytes.resize(m_layout.fourK() ? m_geometry.pageSize : bytes.size(), 0);
    if (m_oldHeader.size() > storeHeaderSize(m_layout) && bytes.size() > storeHeaderSize(m_layout))
      std::copy(m_oldHeader.begin() + static_cast<std::ptrdiff_t>(storeHeaderSize(m_layout)),
                m_oldHeader.begin() + static_cast<std::ptrdiff_t>(std::min(m_oldHeader.size(), bytes.size())),
                bytes.begin() + static_cast<std::ptrdiff_t>(storeHeaderSize(m_layout)));
    writeAt(0, bytes);
  }

  // Fields of an opened file's header that this writer does not own
  // (dwReserved1/2, and in the 64-bit layouts bidUnused, qwUnused, dwAlign)
  // keep the file's values; the CRCs are computed again.
  void keepOldHeaderBytes(Bytes& bytes) const {
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{16, 24}};
    if (m_layout.wide()) ranges.insert(ranges.end(), {{24, 32}, {172, 180}, {252, 256}});
    for (const auto& [from, to] : ranges)
      if (to <= m_oldHeader.size() && to <= bytes.size())
        std::copy(m_oldHeader.begin() + static_cast<std::ptrdiff_t>(from),
                  m_oldHeader.begin() + static_cast<std::ptrdiff_t>(to),
                  bytes.begin() + static_cast<std::ptrdiff_t>(from));
    setHeaderCrcs(bytes);
  }
  void setHeaderCrcs(Bytes& bytes) const {
    const auto [partial, full] = storeHeaderCrcs(bytes, m_layout);
    storeLe32(bytes.data() + 4, partial);
    if (m_layout.wide()) storeLe32(bytes.data() + 524, full);
  }

  // ---- damage for tests ----
  void writeDamagedCopies() {
    for (const auto& [bid, data] : m_damage.duplicateBlocks) {
      Bytes stored(data.begin(), data.end());
      if (!isInternal(bid)) store::encodeBlock(stored, m_options.encoding, bid.value());
      const std::uint64_t span = m_layout.blockSpan(stored.size());
      const std::uint64_t pos = allocate(span, m_layout.blockAlign);
      m_amap.release(pos, span);  // left in free space
      Bytes buffer(span, 0);
      std::copy(stored.begin(), stored.end(), buffer.begin());
      encodeBlockTrailer(makeBlockTrailer(bid, ByteIndex{pos}, stored, static_cast<std::uint32_t>(data.size())),
                         m_layout, std::span<std::uint8_t>(buffer).last(m_layout.blockTrailer));
      writeAt(pos, buffer);
    }
    if (!m_damage.staleNodes.empty()) {
      BTreePage page;
      page.cEntMax = btreeMaxEntries(m_layout, PageType::NodeBTree, 0);
      page.cbEnt = btreeEntrySize(m_layout, PageType::NodeBTree, 0);
      for (const auto& s : m_damage.staleNodes) {
        if (page.nodes.size() == page.cEntMax) break;
        page.nodes.push_back({s.nid, s.dataBid, s.subnodeBid, s.parentNid});
      }
      page.cEnt = static_cast<std::uint16_t>(page.nodes.size());
      const auto at = writePage(page, PageType::NodeBTree);
      m_amap.release(at.ib.value(), m_geometry.pageSize);
    }
  }

  void breakPages(const BlockRef& bbt) {
    if (m_damage.brokenNodeLeafPage && !m_firstNodeLeaf.empty()) {
      BTreePage page = m_firstNodeLeaf.front();
      page.cEnt = static_cast<std::uint16_t>(page.cEntMax + 1);
      writeAt(m_firstNodeLeafAt.front().ib.value(),
              encodeBTreePage(page, PageType::NodeBTree, m_firstNodeLeafAt.front().bid, m_firstNodeLeafAt.front().ib,
                              m_layout));
    }
    if (m_damage.brokenBlockTreeRoot) {
      Bytes page = readAt(bbt.offset.value(), m_geometry.pageSize);
      page[0] ^= 0x5A;
      page[m_geometry.pageSize - m_layout.pageTrailer + 1] = static_cast<std::uint8_t>(PageType::NodeBTree);
      writeAt(bbt.offset.value(), page);
    }
  }

  void damageBlockTrailers() {
    auto rewrite = [&](BlockId bid, bool badCrc) {
      const auto i = liveBlock(bid);
      if (!i) return;
      const BlockEntry b = m_blocks.at(*i);
      const std::uint64_t at = b.ib + m_layout.blockSpan(b.cb) - m_layout.blockTrailer;
      Bytes raw = readAt(at, m_layout.blockTrailer);
      auto t = *decodeBlockTrailer(raw, m_layout);
      if (badCrc)
        t.dwCRC ^= 0xA5A5A5A5u;
      else
        t.wSig = 0;
      encodeBlockTrailer(t, m_layout, raw);
      writeAt(at, raw);
    };
    for (auto bid : m_damage.badCrcBlocks) rewrite(bid, true);
    for (auto bid : m_damage.zeroSignatureBlocks) rewrite(bid, false);
  }

  UniqueFd m_fd;
  std::filesystem::path m_path;
  NdbOptions m_options;
  const store::Layout& m_layout;
  StoreGeometry m_geometry;
  AllocationMap m_amap;
  std::array<std::uint32_t, 32> m_rgnid;
  std::uint64_t m_limit = 0;
  std::uint32_t m_unique = 0;
  std::uint64_t m_pos = 0;           // end of what has been appended
  std::uint64_t m_closedSize = 0;    // the file's size once closed
  std::uint64_t m_nextBoundary = 0;  // next AMap boundary (end of the covered range)
  std::uint64_t m_lastBoundary = 0;  // offset of the last AMap page
  std::uint64_t m_amapCount = 0;
  std::uint64_t m_bidNextB = kFirstBid;
  std::uint64_t m_bidNextP = kFirstPageBid;
  BlockTable m_blocks;
  std::uint64_t m_liveBlocks = 0;
  NodeTable m_nodes;
  std::map<std::uint64_t, std::vector<std::uint64_t>> m_freedBlocks;  // by span in alignment units
  NdbDamage m_damage;
  BlockDeflater m_deflater;
  bool m_closing = false;
  bool m_closed = false;
  std::vector<BTreePage> m_firstNodeLeaf;
  std::vector<WrittenPage> m_firstNodeLeafAt;
  Bytes m_blockBuffer;                  // the block being built
  std::optional<WriteBehind> m_behind;  // after m_fd: gone before the file is closed
  Bytes m_buffer;                       // appended bytes not yet written: the first m_bufferUsed
  std::uint64_t m_bufferUsed = 0;
  std::vector<UnfinishedBlock> m_unfinished;  // blocks of m_buffer, in order
  std::uint64_t m_bufferStart = 0;
  std::uint64_t m_written = 0;  // end of everything written or buffered
  StoreHeader m_header;         // the fields close() does not compute
  // Set for a file opened to add to it:
  Bytes m_oldHeader;                          // its header as read (the whole page in the 4 KB layout)
  std::vector<std::uint64_t> m_oldTreePages;  // offsets of its B-tree pages
  BlockId m_firstNewBid;                      // ids below were in the file when it was opened
  std::size_t m_firstNewIndex = 0;            // their entries in m_blocks come first
  std::uint64_t m_usedEnd = 0;                // end of what it uses in its last AMap range
  std::uint64_t m_loadEof = 0;                // its ibFileEof
  std::uint64_t m_maxPageBid = 0;
  std::list<Hole> m_holes;           // its free space, in file order
  bool m_appending = false;          // an opened file: all or nothing
  std::uint64_t m_oldSize = 0;       // its length at open
  std::uint64_t m_oldRangesEnd = 0;  // end of its last AMap range (0 for a new file)
  bool m_committed = false;          // the header naming the new trees is on the disk
  UndoLog m_undo;                    // its bytes a run replaced before the commit
  std::uint64_t m_steps = 0;         // file operations so far
};

}  // namespace

std::unique_ptr<NdbWriter> NdbWriter::open(const std::filesystem::path& path, const NdbOpenOptions& options) {
  UniqueFd guard(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!guard) throw ioError("cannot open", path);
  const int fd = guard.get();
  // One writer at a time: a second one would write over the first's blocks.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      throw PstInUseError(path.string() + " is in use by another program (it is open for writing there)",
                          {EWOULDBLOCK, path, {}, {}, {}});
    throw ioError("cannot lock", path);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ioError("cannot read", path);
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  const auto notAStore = [&](const std::string& why) {
    return PstError(path.string() + " is not a store that can be added to: " + why, {0, path, {}, {}, {}});
  };

  auto readHead = [&](std::size_t size) {
    Bytes out(static_cast<std::size_t>(std::min<std::uint64_t>(size, fileSize)));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ioError("cannot read", path);
      done += static_cast<std::size_t>(n);
    }
    return out;
  };
  const Bytes head = readHead(16);
  if (head.size() < 16 || loadLe32(head.data()) != kHeaderMagic) throw notAStore("no store header");
  std::optional<store::LayoutKind> kind;
  switch (loadLe16(head.data() + 10)) {
    case 14:
    case 15:
      kind = store::LayoutKind::Ansi;
      break;
    case 23:
      kind = store::LayoutKind::Unicode;
      break;
    case 36:
      kind = store::LayoutKind::Unicode4k;
      break;
    default:
      throw notAStore("unknown version " + std::to_string(loadLe16(head.data() + 10)));
  }
  const auto& layout = store::Layout::of(*kind);
  Bytes headerBytes = readHead(layout.fourK() ? layout.pageSize : storeHeaderSize(layout));
  const auto header = decodeStoreHeader(headerBytes, layout);
  if (!header) throw notAStore("the header is short");
  const auto [partial, full] = storeHeaderCrcs(headerBytes, layout);
  if (header->dwCRCPartial != partial || (layout.wide() && header->dwCRCFull != full))
    throw notAStore("the header fails its CRC");
  if (header->wMagicClient != kClientPst && header->wMagicClient != kClientOst) throw notAStore("not a PST or OST");
  const auto encoding = store::encodingFromByte(header->bCryptMethod);
  if (!encoding) throw notAStore("unknown encoding " + std::to_string(header->bCryptMethod));
  // Maps marked not valid (a writer was cut off) need no refusal: the maps
  // are rebuilt from the B-trees in any case.
  if (!header->root.nodeBTree.offset || !header->root.blockBTree.offset) throw notAStore("it names no B-trees");

  NdbOptions o;
  o.layout = *kind;
  o.encoding = *encoding;
  o.ost = header->wMagicClient == kClientOst;
  o.unique = header->dwUnique | 1u;  // not used: the header's value is kept
  auto writer = std::make_unique<FileNdbWriter>(std::move(guard), path, o);
  writer->loadExisting(fileSize, std::move(headerBytes), *header, options.fileSizeLimit);
  return writer;
}

std::unique_ptr<NdbWriter> NdbWriter::create(const std::filesystem::path& path, const NdbOptions& options) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) throw ioError("cannot create", path);
  auto writer = std::make_unique<FileNdbWriter>(std::move(fd), path, options);
  try {
    writer->start();
  } catch (...) {
    // The file was created here a moment ago: a start that failed (a full
    // disk) leaves no file that reads as a store but cannot be opened.
    writer.reset();
    ::unlink(path.c_str());
    throw;
  }
  return writer;
}

}  // namespace qm::mailstore::pst

// Compressed RTF: encode and decode speed on a typical mail body of about
// 100 KB (bytes per second of RTF text).
#include <string>

#include "rtf/lzfu.h"

#ifdef QM_HAVE_GBENCH
#include <benchmark/benchmark.h>

namespace {

// Builds an RTF document of just over 100,000 characters: a header with a font table, then
// numbered paragraphs until the size reaches 100,000, then the closing brace. The numbers i * 7919
// % 100003 vary from line to line, so paragraphs are not identical copies.
std::string sampleRtf() {
  std::string text =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}\r\n";
  for (int i = 0; text.size() < 100000; ++i)
    text += "\\pard\\plain\\f0\\fs20 Paragraph " + std::to_string(i * 7919 % 100003) +
            " of the message, with {\\b bold} and {\\i italic} words.\\par\r\n";
  return text + "}";
}

void BM_Compress(benchmark::State& state) {
  const std::string rtf = sampleRtf();
  for (auto _ : state) benchmark::DoNotOptimize(qm::rtf::compressRtf(rtf));
  // Both benchmarks count the uncompressed RTF size as bytes processed, so the compress and
  // decompress speeds compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_Compress);

void BM_Decompress(benchmark::State& state) {
  const std::string rtf = sampleRtf();
  const qm::Bytes packed = qm::rtf::compressRtf(rtf);
  for (auto _ : state) benchmark::DoNotOptimize(qm::rtf::decompressRtf(packed));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rtf.size()));
  // ratio is the compressed size over the RTF size; 0.25 means the packed form is a quarter of the
  // text.
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(rtf.size());
}
BENCHMARK(BM_Decompress);

}  // namespace

BENCHMARK_MAIN();
#else
// Without Google Benchmark, the program still builds and exits with 0, running nothing.
int main() { return 0; }
#endif

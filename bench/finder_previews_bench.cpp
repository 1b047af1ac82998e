// The Finder rename and organize previews over 10,000 selected files in one folder, beside a bare
// loop that asks the file system about the same files. Both previews look at each file once or
// twice, so they should stay within a small multiple of the bare loop; a preview whose name
// handling grew with the square of the selection would be hundreds of times slower.

#include "core/adapters/finder/finder_move_previews.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

using kestrune::FinderAdapter::FileMetadata;

constexpr int selected = 10'000;

// One folder of empty song files, made once for every benchmark of the run.
struct Songs {
    Songs() {
        for (int i = 0; i < selected; ++i) {
            files.push_back(folder / ("track" + std::to_string(i) + ".mp3"));
            std::ofstream{files.back()};
        }
    }
    ~Songs() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    const std::filesystem::path folder = kestrune::BenchSupport::freshFolder();
    std::vector<std::filesystem::path> files;
};

const Songs& songs() {
    static const Songs shared;
    return shared;
}

// The table a rename reads instead of the files. `sameFacts` gives every file one artist, title
// and year, so that every candidate after the first must be numbered apart.
kestrune::FinderAdapter::MetadataReader tableReader(bool sameFacts) {
    auto table = std::make_shared<std::unordered_map<std::string, FileMetadata>>();
    for (std::size_t i = 0; i < songs().files.size(); ++i) {
        const std::string title = sameFacts ? "Song" : "Song " + std::to_string(i);
        (*table)[songs().files[i].string()] = FileMetadata{"Band", title, "2019"};
    }
    return [table](const std::filesystem::path& file) { return table->at(file.string()); };
}

// The reference: one status of each file, as the previews' folder test asks.
void BM_StatEachFile(benchmark::State& state) {
    const auto& files = songs().files;
    for (auto _ : state) {
        std::size_t folders = 0;
        for (const auto& file : files) {
            std::error_code error;
            folders += std::filesystem::is_directory(std::filesystem::symlink_status(file, error));
        }
        benchmark::DoNotOptimize(folders);
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_StatEachFile)->Unit(benchmark::kMillisecond);

// Arg 0: every file has facts of its own; arg 1: all share them.
void BM_PreviewRename(benchmark::State& state) {
    const auto reader = tableReader(state.range(0) == 1);
    for (auto _ : state) benchmark::DoNotOptimize(kestrune::FinderAdapter::previewRename(songs().files, reader));
}
BENCHMARK(BM_PreviewRename)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PreviewOrganize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrune::FinderAdapter::previewOrganize(songs().files));
}
BENCHMARK(BM_PreviewOrganize)->Unit(benchmark::kMillisecond);

}  // namespace

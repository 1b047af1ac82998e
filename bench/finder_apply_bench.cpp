// The Finder changes that work on many files or on large ones, each beside a tool or a bare loop
// that does the same work alone, measured in the same run: resizing photographs beside the vips
// command-line tool, combining PDFs beside the qpdf command-line tool, and organizing (and undoing)
// 10,000 files beside a bare rename(2) loop. Peak memory is this process's resident peak over the
// adapter's run (reset before it, so it includes what the process already holds); a tool's is not
// measured (see process_measure.h).

#include "core/adapters/finder/finder_apply.h"
#include "core/adapters/finder/finder_move_previews.h"
#include "core/adapters/finder/finder_payloads.h"
#include "core/adapters/finder/finder_pdf_previews.h"
#include "core/adapters/finder/finder_resize.h"
#include "core/model/json_box.h"

#include "bench_support.h"
#include "fakes/image_files.h"
#include "fakes/pdf_files.h"
#include "process_measure.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

const ActionPlan& planIn(const Turn& turn) {
    const auto* plan = std::get_if<ActionPlan>(&turn.value);
    if (plan == nullptr) std::abort();              // a benchmark without its plan measures nothing
    return *plan;
}

const Turn::Success& succeeded(const Turn& turn) {
    const auto* success = std::get_if<Turn::Success>(&turn.value);
    if (success == nullptr) std::abort();
    return *success;
}

// 200 photographs of 3,000 × 2,000 pixels with a fine grain, as JPEG at quality 90, made once.
constexpr int photoCount = 200;
constexpr int targetWidth = 2000;

struct Photos {
    Photos() {
        fs::create_directories(originals);
        for (int i = 0; i < photoCount; ++i) {
            const auto name = "photo" + std::to_string(i) + ".jpg";
            ImageFiles::write(originals / name, {.width = 3000, .height = 2000, .grain = true}, ".jpg[Q=90]");
            names.push_back(name);
        }
    }
    ~Photos() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Fresh copies of the originals to resize in place, and no backups or outputs yet.
    void reset() const {
        for (const auto& gone : {work, stash, out}) fs::remove_all(gone);
        fs::create_directories(work);
        fs::create_directories(out);
        for (const auto& name : names) fs::copy_file(originals / name, work / name);
    }
    std::vector<std::string> workPaths() const {
        std::vector<std::string> paths;
        for (const auto& name : names) paths.push_back((work / name).string());
        return paths;
    }
    const fs::path folder = BenchSupport::freshFolder();
    const fs::path originals = folder / "originals", work = folder / "work", stash = folder / "stash", out = folder / "out";
    std::vector<std::string> names;
};

const Photos& photos() {
    static const Photos shared;
    return shared;
}

void BM_ResizePhotos(benchmark::State& state) {
    const auto& set = photos();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        set.reset();
        const ActionPlan plan = planIn(FinderAdapter::previewResize(set.workPaths(), targetWidth));
        ProcessMeasure::resetPeak();
        state.ResumeTiming();
        const Turn turn = FinderAdapter::applyResize(plan, set.stash);
        state.PauseTiming();
        if (succeeded(turn).title != "200 images resized") std::abort();
        peak = std::max(peak, ProcessMeasure::peakMiB());
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
    state.counters["photo_ms"] = benchmark::Counter(photoCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ResizePhotos)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// The reference: `vips resize` on each original, writing a JPEG of the same quality elsewhere.
void BM_VipsToolResize(benchmark::State& state) {
    const auto& set = photos();
    for (auto _ : state) {
        state.PauseTiming();
        set.reset();
        state.ResumeTiming();
        for (const auto& name : set.names)
            ProcessMeasure::run({"vips", "resize", (set.originals / name).string(), (set.out / name).string() + "[Q=90]", "0.666666666666667"});
    }
    state.counters["photo_ms"] = benchmark::Counter(photoCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}
BENCHMARK(BM_VipsToolResize)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// 50 PDFs of 20 letter-size pages each, drawn by cairo, made once.
struct Pdfs {
    Pdfs() {
        const std::vector<std::array<double, 2>> pages(20, {612, 792});
        for (int i = 0; i < 50; ++i) {
            paths.push_back((folder / ("part" + std::to_string(i) + ".pdf")).string());
            PdfFiles::write(paths.back(), pages);
        }
    }
    ~Pdfs() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    const fs::path folder = BenchSupport::freshFolder();
    std::vector<std::string> paths;
};

const Pdfs& pdfs() {
    static const Pdfs shared;
    return shared;
}

void BM_CombinePdfs(benchmark::State& state) {
    const auto& set = pdfs();
    const ActionPlan plan = planIn(FinderAdapter::previewCombine(set.paths));
    // The preview names a file that is not there yet ("Combined.pdf", or "Combined 2.pdf" beside a
    // leftover): the combine refuses to replace it, so it goes before each run and at the end.
    const auto payload = FinderAdapter::readCombinePayload(plan.payload);
    if (!payload) std::abort();
    const fs::path output = payload->output;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(output);
        ProcessMeasure::resetPeak();
        state.ResumeTiming();
        const Turn turn = FinderAdapter::applyCombine(plan);
        state.PauseTiming();
        if (succeeded(turn).title != "Combined 50 PDFs") std::abort();
        peak = std::max(peak, ProcessMeasure::peakMiB());
        state.ResumeTiming();
    }
    fs::remove(output);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_CombinePdfs)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

// The reference: `qpdf --empty --pages <the 50 files> -- out.pdf`.
void BM_QpdfToolCombine(benchmark::State& state) {
    const auto& set = pdfs();
    std::vector<std::string> command = {"qpdf", "--empty", "--pages"};
    command.insert(command.end(), set.paths.begin(), set.paths.end());
    command.push_back("--");
    command.push_back((set.folder / "out.pdf").string());
    for (auto _ : state) ProcessMeasure::run(command);
}
BENCHMARK(BM_QpdfToolCombine)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

// 10,000 empty files of five types in one folder, made once.
struct ManyFiles {
    ManyFiles() {
        const char* extensions[] = {"jpg", "png", "pdf", "txt", "mp3"};
        for (int i = 0; i < 10'000; ++i) {
            paths.push_back(folder / ("item" + std::to_string(i) + "." + extensions[i % 5]));
            std::ofstream{paths.back()};
        }
    }
    ~ManyFiles() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    const fs::path folder = BenchSupport::freshFolder();
    std::vector<fs::path> paths;
};

const ManyFiles& files() {
    static const ManyFiles shared;
    return shared;
}

void BM_OrganizeAndUndo(benchmark::State& state) {
    const ActionPlan plan = planIn(FinderAdapter::previewOrganize(files().paths));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ProcessMeasure::resetPeak();
        state.ResumeTiming();
        const Turn applied = FinderAdapter::apply(plan, files().folder / "stash");
        const Turn undone = FinderAdapter::undo(*succeeded(applied).undo, files().folder / "stash");
        state.PauseTiming();
        if (succeeded(applied).title != "10,000 files moved" || succeeded(undone).title != "Undone") std::abort();
        peak = std::max(peak, ProcessMeasure::peakMiB());
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_OrganizeAndUndo)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

// The reference: the same folders made and the same moves there and back with bare rename(2).
void BM_RenameLoop(benchmark::State& state) {
    const auto payload = JSONBox::decode<FinderAdapter::MovePayload>(planIn(FinderAdapter::previewOrganize(files().paths)).payload);
    for (auto _ : state) {
        std::set<std::string> folders;
        for (const auto& move : payload.moves) {
            const auto folder = fs::path(move.to).parent_path().string();
            if (folders.insert(folder).second) ::mkdir(folder.c_str(), 0755);
            if (std::rename(move.from.c_str(), move.to.c_str()) != 0) std::abort();
        }
        for (auto move = payload.moves.rbegin(); move != payload.moves.rend(); ++move) {
            if (std::rename(move->to.c_str(), move->from.c_str()) != 0) std::abort();
        }
    }
}
BENCHMARK(BM_RenameLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

}  // namespace

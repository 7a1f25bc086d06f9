// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Every operation of the built plug-in, loaded with dlopen and called through
// its interfaces, beside the physical floor of what it has to do. Read the
// ratio of each pair; absolute times vary with the machine.
//
// The counter "allocs" is heap allocations per call, counted by this host.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "hilog_stand_in.h"
#include "module/otp_image.h"
#include "sensor/module_type_suffixes.h"
#include "support/plugin_host.h"
#include "support/test_image.h"

using namespace HalCamera;

namespace {

/*
 * A load of the plug-in for one benchmark, dropped at its end, so that a
 * benchmark that needs fresh loads of its own has the library to itself.
 */
struct Loaded {
    explicit Loaded(int level = 0) : spec(host.Spec()) { SetLevel(level); }
    ~Loaded() { spec.reset(); }
    void SetLevel(int level) { __atomic_store_n(&host.HalLogLevel(), level, __ATOMIC_RELEASE); }
    ISensorSpec *operator->() { return spec.get(); }

    CamTest::PluginHost host;
    std::shared_ptr<ISensorSpec> spec;
};

const CamTest::TestImage &Image()
{
    static const CamTest::TestImage image = CamTest::TestImage::Patterned(3).WithModuleId(0x4E).WithGoodChecksum();
    return image;
}

/* Reports allocations per iteration of the timed loop. */
class AllocationsPerCall {
public:
    explicit AllocationsPerCall(benchmark::State &state) : state_(state), start_(CamBench::AllocationCount()) {}
    ~AllocationsPerCall()
    {
        state_.counters["allocs"] = benchmark::Counter(static_cast<double>(CamBench::AllocationCount() - start_),
                                                       benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State &state_;
    uint64_t start_;
};

/* --- Storing and reading the image : a copy of 57432 bytes --- */

void BM_Floor_Memcpy57432(benchmark::State &state)
{
    std::vector<uint8_t> to(kOtpImageSize);
    AllocationsPerCall allocs(state);
    for (auto _ : state) {
        std::memcpy(to.data(), Image().Data(), kOtpImageSize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor_Memcpy57432);

void BM_SetOTP(benchmark::State &state)
{
    Loaded spec;
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(spec->SetOTP(Image().Data()));
}
BENCHMARK(BM_SetOTP);

void BM_GetOTP(benchmark::State &state)
{
    Loaded spec;
    std::vector<uint8_t> to(kOtpImageSize);
    AllocationsPerCall allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(spec->GetOTP(to.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GetOTP);

/* --- The first checksum verdict : a plain sum of 16379 bytes --- */

void BM_Floor_Sum16379(benchmark::State &state)
{
    AllocationsPerCall allocs(state);
    for (auto _ : state) {
        const uint8_t *bytes = Image().Data();
        benchmark::DoNotOptimize(bytes);
        uint32_t total = 0;
        for (size_t i = 0; i < kOtpChecksumRange; ++i)
            total += bytes[i];
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Floor_Sum16379);

void BM_FirstGetOTPTestResult(benchmark::State &state)
{
    std::optional<CamTest::PluginHost> fresh;
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<ISensorSpec> spec;
        fresh.reset();
        fresh.emplace();
        fresh->HalLogLevel() = 0;
        spec = fresh->Spec();
        spec->SetOTP(Image().Data());
        uint64_t before = CamBench::AllocationCount();
        state.ResumeTiming();
        benchmark::DoNotOptimize(spec->GetOTPTestResult());
        state.PauseTiming();
        allocations += CamBench::AllocationCount() - before;
        spec.reset();
        state.ResumeTiming();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstGetOTPTestResult);

void BM_CachedGetOTPTestResult(benchmark::State &state)
{
    Loaded spec;
    spec->SetOTP(Image().Data());
    (void)spec->GetOTPTestResult();
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(spec->GetOTPTestResult());
}
BENCHMARK(BM_CachedGetOTPTestResult);

/* --- A suppressed log statement : one acquire load and compare --- */

int g_floorLevel = 4;

void BM_Floor_AcquireLoadAndCompare(benchmark::State &state)
{
    for (auto _ : state) {
        bool emit = __atomic_load_n(&g_floorLevel, __ATOMIC_ACQUIRE) >= 5;
        benchmark::DoNotOptimize(emit);
    }
}
BENCHMARK(BM_Floor_AcquireLoadAndCompare);

/* The cost of reaching any operation at all: a call through the interface. */
void BM_Floor_InterfaceCall(benchmark::State &state)
{
    Loaded spec;
    for (auto _ : state)
        benchmark::DoNotOptimize(spec->IsSupportFreqAdapt());
}
BENCHMARK(BM_Floor_InterfaceCall);

/* GetOtpInfo on a type it does not know: two verbose statements and the checks. */
void GetOtpInfoUnknownType(benchmark::State &state, int level)
{
    Loaded spec;
    spec->SetOTP(Image().Data());
    spec.SetLevel(level);
    std::vector<uint8_t> buffer(64);
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(spec->GetOtpInfo(static_cast<sensor_otp_e>(7), buffer.data()));
}

void BM_GetOtpInfoUnknownType_Level4(benchmark::State &state)
{
    GetOtpInfoUnknownType(state, HalCamera::kHalLogLevelDebug);
}
BENCHMARK(BM_GetOtpInfoUnknownType_Level4);

void BM_GetOtpInfoUnknownType_Level5(benchmark::State &state)
{
    GetOtpInfoUnknownType(state, HalCamera::kHalLogLevelVerbose);
}
BENCHMARK(BM_GetOtpInfoUnknownType_Level5);

/* --- The decoders that read only the store --- */

/* A call on a plug-in that holds the image, repeated. */
template <typename Call>
void OnStoredImage(benchmark::State &state, Call call)
{
    Loaded spec;
    spec->SetOTP(Image().Data());
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(call(*spec.spec));
}

void BM_GetSN(benchmark::State &state)
{
    _CameraSn sn{};
    OnStoredImage(state, [&sn](ISensorSpec &spec) { return spec.GetSN(&sn); });
}
BENCHMARK(BM_GetSN);

void BM_GetOtpInfoCodeTable(benchmark::State &state)
{
    OtpCodeTable table{};
    OnStoredImage(state, [&table](ISensorSpec &spec) { return spec.GetOtpInfo(SENSOR_OTP_CODE_TABLE, &table); });
}
BENCHMARK(BM_GetOtpInfoCodeTable);

/* --- Vendor detection : the substring searches the rule needs --- */

void SensorTypeFloor(benchmark::State &state, const std::string &name)
{
    for (auto _ : state) {
        int8_t found = kModuleTypeUnknown;
        for (const ModuleTypeSuffix &entry : kModuleTypeSuffixes) {
            if (std::string_view(name).find(entry.suffix) != std::string_view::npos) {
                found = entry.moduleType;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void SensorType(benchmark::State &state, const std::string &name)
{
    Loaded spec;
    spec->SetSensorName(name);
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(spec->GetSensorType());
}

/* The suffix of the last entry in search order: the longest walk that matches. */
const std::string kMatching = "IMX586_MAIN_SUNNY";
const std::string kNotMatching = "IMX586_MAIN_WIDE";

void BM_Floor_SuffixSearch_Matching(benchmark::State &state) { SensorTypeFloor(state, kMatching); }
BENCHMARK(BM_Floor_SuffixSearch_Matching);
void BM_GetSensorType_Matching(benchmark::State &state) { SensorType(state, kMatching); }
BENCHMARK(BM_GetSensorType_Matching);
void BM_Floor_SuffixSearch_NotMatching(benchmark::State &state) { SensorTypeFloor(state, kNotMatching); }
BENCHMARK(BM_Floor_SuffixSearch_NotMatching);
void BM_GetSensorType_NotMatching(benchmark::State &state) { SensorType(state, kNotMatching); }
BENCHMARK(BM_GetSensorType_NotMatching);

/* --- The helpers with a working copy : allocate, copy, free 57432 bytes --- */

void BM_Floor_NewCopyFree57432(benchmark::State &state)
{
    AllocationsPerCall allocs(state);
    for (auto _ : state) {
        auto *copy = new (std::nothrow) uint8_t[kOtpImageSize];
        std::memcpy(copy, Image().Data(), kOtpImageSize);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        delete[] copy;
    }
}
BENCHMARK(BM_Floor_NewCopyFree57432);

void BM_GetOtpValueFuseid(benchmark::State &state)
{
    Loaded spec;
    spec->SetOTP(Image().Data());
    std::vector<unsigned char> value;
    value.reserve(30);
    AllocationsPerCall allocs(state);
    for (auto _ : state) {
        spec->GetOtpValue(value, "fuseid");
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_GetOtpValueFuseid);

void BM_GetOtpValueAwb(benchmark::State &state)
{
    Loaded spec;
    spec->SetOTP(Image().Data());
    std::vector<char> value;
    value.reserve(6);
    const std::string key = "awb";
    AllocationsPerCall allocs(state);
    for (auto _ : state) {
        spec->GetOtpValue(value, key);
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_GetOtpValueAwb);

void BM_GetOtpDebugInfo(benchmark::State &state)
{
    _OtpDebugInfo info{};
    OnStoredImage(state, [&info](ISensorSpec &spec) { return spec.GetOtpDebugInfo(info); });
}
BENCHMARK(BM_GetOtpDebugInfo);

/* --- CamLogPrintFile : the same record through fopen, fwrite, fclose --- */

const std::string &LogFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/cambench.XXXXXX";
        const char *made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

void BM_Floor_FopenFwriteFclose(benchmark::State &state)
{
    const std::string path = LogFolder() + "/floor.log";
    const char record[] = "\n03-07 14:05:09.000123  812 817 x=5";
    AllocationsPerCall allocs(state);
    for (auto _ : state) {
        FILE *file = std::fopen(path.c_str(), "ab+");
        if (file == nullptr) {
            state.SkipWithError("cannot open the floor's file");
            break;
        }
        std::fwrite(record, 1, sizeof(record) - 1, file);
        std::fclose(file);
    }
}
BENCHMARK(BM_Floor_FopenFwriteFclose);

void BM_CamLogPrintFile(benchmark::State &state)
{
    Loaded spec;
    CamLogPrintFileFunction print = spec.host.CamLogPrintFile();
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        print("x=%d", 5);
}
BENCHMARK(BM_CamLogPrintFile);

/* --- Loading the plug-in : loading a C++ library with nothing in it --- */

void LoadAndUnload(benchmark::State &state, const char *path)
{
    for (auto _ : state) {
        void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            state.SkipWithError(dlerror());
            break;
        }
        dlclose(handle);
    }
}

void BM_Floor_DlopenEmptyLibrary(benchmark::State &state) { LoadAndUnload(state, CAM_EMPTY_LIBRARY_PATH); }
BENCHMARK(BM_Floor_DlopenEmptyLibrary);

void BM_DlopenPlugin(benchmark::State &state) { LoadAndUnload(state, CamTest::PluginPath()); }
BENCHMARK(BM_DlopenPlugin);

} /* namespace */

/*
 * Files the plug-in writes under the device's camera folder go to a
 * temporary folder of this run instead.
 */
extern "C" FILE *fopen(const char *path, const char *mode)
{
    static const std::string_view kCameraFolder = "/data/vendor/camera/";
    using Fopen = FILE *(*)(const char *, const char *);
    static Fopen real = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
    if (path != nullptr && std::string_view(path).substr(0, kCameraFolder.size()) == kCameraFolder) {
        char redirected[512]; /* not the heap: the allocations counted are the plug-in's */
        std::snprintf(redirected, sizeof(redirected), "%s/%s", LogFolder().c_str(), path + kCameraFolder.size());
        return real(redirected, mode);
    }
    return real(path, mode);
}

namespace {

/* Each operation beside the floor it is measured against. */
struct Pair {
    const char *operation;
    const char *floor;
};

constexpr Pair kPairs[] = {
    { "BM_SetOTP", "BM_Floor_Memcpy57432" },
    { "BM_GetOTP", "BM_Floor_Memcpy57432" },
    { "BM_FirstGetOTPTestResult", "BM_Floor_Sum16379" },
    { "BM_CachedGetOTPTestResult", "BM_Floor_InterfaceCall" },
    { "BM_GetOtpInfoUnknownType_Level4", "BM_Floor_AcquireLoadAndCompare" },
    { "BM_GetOtpInfoUnknownType_Level4", "BM_Floor_InterfaceCall" },
    { "BM_GetOtpInfoUnknownType_Level5", "BM_GetOtpInfoUnknownType_Level4" },
    { "BM_GetSensorType_Matching", "BM_Floor_SuffixSearch_Matching" },
    { "BM_GetSensorType_NotMatching", "BM_Floor_SuffixSearch_NotMatching" },
    { "BM_GetOtpValueFuseid", "BM_Floor_NewCopyFree57432" },
    { "BM_GetOtpValueAwb", "BM_Floor_NewCopyFree57432" },
    { "BM_GetOtpDebugInfo", "BM_Floor_NewCopyFree57432" },
    { "BM_CamLogPrintFile", "BM_Floor_FopenFwriteFclose" },
    { "BM_DlopenPlugin", "BM_Floor_DlopenEmptyLibrary" },
};

/* The console report, then the table of ratios of this same run. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                Result &result = results_[run.benchmark_name()];
                result.nanoseconds = run.GetAdjustedRealTime();
                auto allocs = run.counters.find("allocs");
                result.allocs = allocs == run.counters.end() ? -1.0 : allocs->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n| operation | floor | ratio | allocations per call |\n|---|---|---|---|\n");
        for (const Pair &pair : kPairs) {
            auto operation = results_.find(pair.operation);
            auto floor = results_.find(pair.floor);
            if (operation == results_.end() || floor == results_.end() || floor->second.nanoseconds <= 0)
                continue;
            std::printf("| %s | %s | %.2f | %s |\n", pair.operation + 3, pair.floor + 3,
                        operation->second.nanoseconds / floor->second.nanoseconds, Allocs(operation->second).c_str());
        }
    }

private:
    struct Result {
        double nanoseconds = 0;
        double allocs = -1;
    };
    static std::string Allocs(const Result &result)
    {
        if (result.allocs < 0)
            return "-";
        char text[32];
        std::snprintf(text, sizeof(text), "%.2f", result.allocs < 0.005 ? 0.0 : result.allocs);
        return text;
    }
    std::map<std::string, Result> results_;
};

} /* namespace */

int main(int argc, char **argv)
{
    HiLogStandInSetEcho(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(LogFolder());
    return 0;
}

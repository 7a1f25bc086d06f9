// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Every operation of the built plug-in, loaded with dlopen and called through
// its interfaces, beside the physical floor of what it has to do. Read the
// ratio of each pair; absolute times vary with the machine.
//
// The counter "allocs" is heap allocations per call, counted by this host.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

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

/*
 * What memcpy costs here depends on where its source lies against its
 * destination: by up to a third between placements on this project's build
 * machine. Every benchmark of a copy therefore puts the buffer it owns (the
 * image it stores, the buffer it reads into, a floor's source) at the
 * placement within a page where its copy runs fastest, tried once, so that
 * floor and operation each meet their best case and a lucky placement of
 * the heap decides nothing. The buffer holds the image.
 */
template <typename Use>
uint8_t *FastestBuffer(Use use)
{
    constexpr size_t kPage = 4096;
    constexpr size_t kStep = 128;
    constexpr int kTrials = 32;
    constexpr int kRounds = 3; /* the best of three rounds, as a round can be disturbed */
    static std::vector<uint8_t> arena(2 * kPage + kOtpImageSize);
    uint8_t *page = arena.data() + (kPage - reinterpret_cast<uintptr_t>(arena.data()) % kPage);
    size_t fastest = 0;
    auto fastestTime = std::chrono::steady_clock::duration::max();
    for (int round = 0; round < kRounds; ++round) {
        for (size_t offset = 0; offset < kPage; offset += kStep) {
            std::memcpy(page + offset, Image().Data(), kOtpImageSize);
            auto start = std::chrono::steady_clock::now();
            for (int trial = 0; trial < kTrials; ++trial)
                use(page + offset);
            auto time = std::chrono::steady_clock::now() - start;
            if (time < fastestTime) {
                fastestTime = time;
                fastest = offset;
            }
        }
    }
    std::memcpy(page + fastest, Image().Data(), kOtpImageSize);
    return page + fastest;
}

/* --- Storing and reading the image : a copy of 57432 bytes --- */

void BM_Floor_Memcpy57432(benchmark::State &state)
{
    static std::vector<uint8_t> to(kOtpImageSize);
    const auto copyFrom = [](const uint8_t *from) {
        std::memcpy(to.data(), from, kOtpImageSize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    };
    static const uint8_t *const from = FastestBuffer(copyFrom);
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        copyFrom(from);
}
BENCHMARK(BM_Floor_Memcpy57432);

void BM_SetOTP(benchmark::State &state)
{
    Loaded spec;
    const auto store = [&spec](const uint8_t *image) { benchmark::DoNotOptimize(spec->SetOTP(image)); };
    const uint8_t *image = FastestBuffer(store);
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        store(image);
}
BENCHMARK(BM_SetOTP);

void BM_GetOTP(benchmark::State &state)
{
    Loaded spec;
    const auto read = [&spec](uint8_t *to) {
        benchmark::DoNotOptimize(spec->GetOTP(to));
        benchmark::ClobberMemory();
    };
    uint8_t *to = FastestBuffer(read);
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        read(to);
}
BENCHMARK(BM_GetOTP);

/* --- The first checksum verdict : a vectorised sum of 16379 bytes --- */

/*
 * The floors sum the bytes the checksum covers with the widest sum the
 * processor offers, written out here and not taken from the plug-in: four
 * accumulators of psadbw against zero (SSE2, and AVX2 where the processor
 * has it) or of uadalp into 16-bit lanes, folded with uaddlv (NEON). Whole
 * 16-byte blocks after the wide steps are vectors too; only what is left
 * after them goes byte by byte.
 */
#if defined(__x86_64__)
__m128i Load128(const uint8_t *bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

/* The 16-byte blocks and the bytes left after a floor's wide steps, then the total of its lanes. */
uint32_t FinishSum(const uint8_t *bytes, size_t size, size_t at, __m128i lanes)
{
    for (; size - at >= 16; at += 16)
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(Load128(bytes + at), _mm_setzero_si128()));
    uint64_t total = static_cast<uint64_t>(_mm_cvtsi128_si64(lanes)) +
                     static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
    for (; at < size; ++at)
        total += bytes[at];
    return static_cast<uint32_t>(total);
}

uint32_t SumSse2(const uint8_t *bytes, size_t size)
{
    const __m128i zero = _mm_setzero_si128();
    const auto sad = [bytes, zero](size_t offset) { return _mm_sad_epu8(Load128(bytes + offset), zero); };
    __m128i a = zero;
    __m128i b = zero;
    __m128i c = zero;
    __m128i d = zero;
    size_t at = 0;
    for (; size - at >= 64; at += 64) {
        a = _mm_add_epi64(a, sad(at));
        b = _mm_add_epi64(b, sad(at + 16));
        c = _mm_add_epi64(c, sad(at + 32));
        d = _mm_add_epi64(d, sad(at + 48));
    }
    return FinishSum(bytes, size, at, _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d)));
}

__attribute__((target("avx2"))) uint32_t SumAvx2(const uint8_t *bytes, size_t size)
{
    const __m256i zero = _mm256_setzero_si256();
    const auto sad = [ bytes, zero ](size_t offset) __attribute__((target("avx2")))
    {
        return _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + offset)), zero);
    };
    __m256i a = zero;
    __m256i b = zero;
    size_t at = 0;
    for (; size - at >= 64; at += 64) {
        a = _mm256_add_epi64(a, sad(at));
        b = _mm256_add_epi64(b, sad(at + 32));
    }
    const __m256i wide = _mm256_add_epi64(a, b);
    return FinishSum(bytes, size, at, _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1)));
}
#elif defined(__aarch64__)
/* Each lane takes at most 2 * 255 a block, so 128 steps fit before a fold. */
uint32_t SumNeon(const uint8_t *bytes, size_t size)
{
    constexpr size_t kStepsPerFold = 128;
    uint32_t total = 0;
    size_t at = 0;
    while (size - at >= 64) {
        const size_t steps = std::min((size - at) / 64, kStepsPerFold);
        uint16x8_t a = vdupq_n_u16(0);
        uint16x8_t b = a;
        uint16x8_t c = a;
        uint16x8_t d = a;
        for (size_t step = 0; step < steps; ++step, at += 64) {
            a = vpadalq_u8(a, vld1q_u8(bytes + at));
            b = vpadalq_u8(b, vld1q_u8(bytes + at + 16));
            c = vpadalq_u8(c, vld1q_u8(bytes + at + 32));
            d = vpadalq_u8(d, vld1q_u8(bytes + at + 48));
        }
        total += vaddlvq_u16(a) + vaddlvq_u16(b) + vaddlvq_u16(c) + vaddlvq_u16(d);
    }
    for (; size - at >= 16; at += 16)
        total += vaddlvq_u16(vpaddlq_u8(vld1q_u8(bytes + at)));
    for (; at < size; ++at)
        total += bytes[at];
    return total;
}
#endif

/* A floor that got the sum wrong would bound nothing: it is checked first. */
template <uint32_t (*Sum)(const uint8_t *, size_t)>
void SumFloor(benchmark::State &state)
{
    const uint8_t *image = Image().Data();
    if (Sum(image, kOtpChecksumRange) != std::accumulate(image, image + kOtpChecksumRange, uint32_t{ 0 })) {
        state.SkipWithError("the floor's sum is wrong");
        return;
    }
    AllocationsPerCall allocs(state);
    for (auto _ : state) {
        const uint8_t *bytes = Image().Data();
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(Sum(bytes, kOtpChecksumRange));
    }
}

#if defined(__x86_64__)
void BM_Floor_SumSse2_16379(benchmark::State &state)
{
    SumFloor<SumSse2>(state);
}
BENCHMARK(BM_Floor_SumSse2_16379);

void BM_Floor_SumAvx2_16379(benchmark::State &state)
{
    SumFloor<SumAvx2>(state);
}
/* Only where the processor runs it; registered in line with the others. */
[[maybe_unused]] const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") == 0)
        return false;
    benchmark::RegisterBenchmark("BM_Floor_SumAvx2_16379", BM_Floor_SumAvx2_16379);
    return true;
}();
#elif defined(__aarch64__)
void BM_Floor_SumNeon_16379(benchmark::State &state)
{
    SumFloor<SumNeon>(state);
}
BENCHMARK(BM_Floor_SumNeon_16379);
#endif

/*
 * The verdict is taken once per module object, so each iteration loads the
 * plug-in afresh and stores the image, untimed; the clock runs around the
 * one call alone. The loads are what an iteration costs, hence a fixed count.
 */
void BM_FirstGetOTPTestResult(benchmark::State &state)
{
    uint64_t allocations = 0;
    for (auto _ : state) {
        CamTest::PluginHost host;
        host.HalLogLevel() = 0;
        std::shared_ptr<ISensorSpec> spec = host.Spec();
        spec->SetOTP(Image().Data());
        uint64_t before = CamBench::AllocationCount();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(spec->GetOTPTestResult());
        auto end = std::chrono::steady_clock::now();
        allocations += CamBench::AllocationCount() - before;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstGetOTPTestResult)->UseManualTime()->Iterations(1000);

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

/* The searches the plug-in makes: std::string's find, suffix by suffix in table order. */
void SensorTypeFloor(benchmark::State &state, const std::string &name)
{
    std::vector<std::pair<std::string, int8_t>> suffixes;
    for (const ModuleTypeSuffix &entry : kModuleTypeSuffixes)
        suffixes.emplace_back(entry.suffix, entry.moduleType);
    for (auto _ : state) {
        int8_t found = kModuleTypeUnknown;
        for (const auto &[suffix, moduleType] : suffixes) {
            if (name.find(suffix) != std::string::npos) {
                found = moduleType;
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

void BM_Floor_SuffixSearch_Matching(benchmark::State &state)
{
    SensorTypeFloor(state, kMatching);
}
BENCHMARK(BM_Floor_SuffixSearch_Matching);
void BM_GetSensorType_Matching(benchmark::State &state)
{
    SensorType(state, kMatching);
}
BENCHMARK(BM_GetSensorType_Matching);
void BM_Floor_SuffixSearch_NotMatching(benchmark::State &state)
{
    SensorTypeFloor(state, kNotMatching);
}
BENCHMARK(BM_Floor_SuffixSearch_NotMatching);
void BM_GetSensorType_NotMatching(benchmark::State &state)
{
    SensorType(state, kNotMatching);
}
BENCHMARK(BM_GetSensorType_NotMatching);

/* --- The helpers with a working copy : allocate, copy, free 57432 bytes --- */

void BM_Floor_NewCopyFree57432(benchmark::State &state)
{
    const auto copyFrom = [](const uint8_t *from) {
        auto *copy = new (std::nothrow) uint8_t[kOtpImageSize];
        std::memcpy(copy, from, kOtpImageSize);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        delete[] copy;
    };
    static const uint8_t *const from = FastestBuffer(copyFrom);
    AllocationsPerCall allocs(state);
    for (auto _ : state)
        copyFrom(from);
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

/* --- Loading the plug-in : loading a C++ library with nothing in it, alone or needing the same libraries --- */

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

void BM_Floor_DlopenEmptyLibrary(benchmark::State &state)
{
    LoadAndUnload(state, CAM_EMPTY_LIBRARY_PATH);
}
BENCHMARK(BM_Floor_DlopenEmptyLibrary);

void BM_Floor_DlopenEmptyLibraryWithDeps(benchmark::State &state)
{
    LoadAndUnload(state, CAM_EMPTY_LIBRARY_WITH_DEPS_PATH);
}
BENCHMARK(BM_Floor_DlopenEmptyLibraryWithDeps);

void BM_DlopenPlugin(benchmark::State &state)
{
    LoadAndUnload(state, CamTest::PluginPath());
}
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

/* Each operation beside the floor it is measured against; a pair whose floor did not run is left out. */
struct Pair {
    const char *operation;
    const char *floor;
};

constexpr Pair kPairs[] = {
    { "BM_SetOTP", "BM_Floor_Memcpy57432" },
    { "BM_GetOTP", "BM_Floor_Memcpy57432" },
    { "BM_FirstGetOTPTestResult", "BM_Floor_SumSse2_16379" },
    { "BM_FirstGetOTPTestResult", "BM_Floor_SumAvx2_16379" },
    { "BM_FirstGetOTPTestResult", "BM_Floor_SumNeon_16379" },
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
    { "BM_DlopenPlugin", "BM_Floor_DlopenEmptyLibraryWithDeps" },
};

/* Below this the operation beat its floor: the floor is not its minimal work, or the run was noisy. */
constexpr double kSuspectRatio = 0.95;

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/*
 * The console report, then the table of ratios of this same run. With
 * repetitions the console shows the aggregates alone, and every time and
 * count in the table is the median of the repetitions.
 */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1)
                shown.push_back(run);
            if (run.run_type == Run::RT_Aggregate || run.error_occurred)
                continue;
            Samples &samples = samples_[run.run_name.function_name];
            samples.nanoseconds.push_back(run.GetAdjustedRealTime());
            auto allocs = run.counters.find("allocs");
            if (allocs != run.counters.end())
                samples.allocs.push_back(allocs->second.value);
            repetitions_ = std::max(repetitions_, samples.nanoseconds.size());
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nMedians of %zu repetition%s; ratio = operation / floor.\n\n", repetitions_,
                    repetitions_ == 1 ? "" : "s");
        std::printf("| operation | floor | ratio | allocations per call |\n|---|---|---|---|\n");
        std::vector<std::string> suspects;
        for (const Pair &pair : kPairs) {
            auto operation = samples_.find(pair.operation);
            auto floor = samples_.find(pair.floor);
            if (operation == samples_.end() || floor == samples_.end())
                continue;
            double floorTime = Median(floor->second.nanoseconds);
            if (floorTime <= 0)
                continue;
            double ratio = Median(operation->second.nanoseconds) / floorTime;
            bool suspect = ratio < kSuspectRatio;
            std::printf("| %s | %s | %.2f%s | %s |\n", pair.operation + 3, pair.floor + 3, ratio,
                        suspect ? " (suspect floor)" : "", Allocs(operation->second).c_str());
            if (suspect) {
                char line[160];
                std::snprintf(line, sizeof(line), "- %s below %s: %.2f", pair.operation + 3, pair.floor + 3, ratio);
                suspects.emplace_back(line);
            }
        }
        if (suspects.empty())
            return;
        std::printf("\nSuspect floors (median ratio below %.2f: the operation took less than its floor):\n",
                    kSuspectRatio);
        for (const std::string &suspect : suspects)
            std::printf("%s\n", suspect.c_str());
    }

private:
    struct Samples {
        std::vector<double> nanoseconds;
        std::vector<double> allocs;
    };
    static std::string Allocs(const Samples &samples)
    {
        double allocs = Median(samples.allocs);
        if (allocs < 0)
            return "-";
        char text[32];
        std::snprintf(text, sizeof(text), "%.2f", allocs < 0.005 ? 0.0 : allocs);
        return text;
    }
    std::map<std::string, Samples> samples_;
    size_t repetitions_ = 0;
};

/*
 * Whatever runs first in the process runs slower (the processor and the
 * allocator settle): a third of a second of copies comes before the first
 * benchmark, which would otherwise pay for it.
 */
void WarmUp()
{
    std::vector<uint8_t> to(kOtpImageSize);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        std::memcpy(to.data(), Image().Data(), kOtpImageSize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

} /* namespace */

int main(int argc, char **argv)
{
    HiLogStandInSetEcho(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    WarmUp();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(LogFolder());
    return 0;
}

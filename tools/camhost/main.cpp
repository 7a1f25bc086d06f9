// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost: a command-line camera host for the plug-in, and OTP image tools.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "ImageBuilder.h"
#include "BatchInspector.h"
#include "ImageInspector.h"
#include "InputList.h"
#include "LogDictionaryFile.h"
#include "SafeFile.h"
#include "TextBytes.h"
#include "ToolError.h"
#include "hilog_stand_in.h"
#include "plugin_location.h"

using namespace CamTools;

namespace {

/* A field value in decimal or 0x-hexadecimal, within 0 to max. */
uint32_t ParseValue(const std::string &text, uint32_t max, const std::string &what)
{
    // Signs, spaces and trailing characters are refused: from_chars skips no blanks and takes no
    // sign here, and the check below wants the whole text consumed. A leading zero does not mean
    // octal, so "010" is ten.
    std::string_view digits = text;
    int base = 10;
    // The prefix is cut by hand because from_chars does not accept one in base 16. A bare "0x" is
    // too short for this branch, is read as decimal, stops at the x and is refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    // Held in 64 bits so that a value just past a 32-bit max is compared rather than wrapped. With
    // max 0xFFFFFFFF, "4294967296" parses and then fails the range test; a number too large even
    // for 64 bits comes back as an error.
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > max)
        throw ToolError(kExitUsage, what + " " + text + ": expected a number from 0 to " + std::to_string(max));
    return static_cast<uint32_t>(value);
}

// Two digits make one byte, in the order written: "4E01" gives 0x4E, 0x01. Empty text gives no
// bytes.
std::vector<uint8_t> ParseHex(const std::string &text, const std::string &what)
{
    if (text.size() % 2 != 0)
        throw ToolError(kExitUsage, what + " " + text + ": expected an even number of hex digits");
    std::vector<uint8_t> bytes;
    // Each pair goes through ParseValue with a prefix of its own, which rejects characters that
    // are not hex digits. A leading "0x" in the text itself is refused too: its first pair becomes
    // "0x0x", and parsing stops at the second x.
    for (size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(ParseValue("0x" + text.substr(i, 2), 0xFF, what)));
    return bytes;
}

// The count must be exactly N, since the values are placed by position and a short list would
// leave zeros that look like real data. Each value must fit 16 bits, so the narrowing cast below
// loses nothing.
template <size_t N>
std::array<uint16_t, N> ParseWords(const std::vector<std::string> &texts, const std::string &what)
{
    if (texts.size() != N)
        throw ToolError(kExitUsage, what + ": expected " + std::to_string(N) + " comma-separated values");
    std::array<uint16_t, N> words{};
    for (size_t i = 0; i < N; ++i)
        words[i] = static_cast<uint16_t>(ParseValue(texts[i], 0xFFFF, what));
    return words;
}

// Keeps a format on one row of output. Just the newline is rewritten, as a backslash and an n;
// other characters pass through as they are.
std::string Escaped(const std::string &format)
{
    std::string text;
    for (char c : format)
        text += c == '\n' ? std::string("\\n") : std::string(1, c);
    return text;
}

struct InspectCommand {
    std::vector<std::string> images;
    std::string sensorName;
    bool json = false;
    bool csv = false;
    bool quiet = false;
    // Left unset unless --log-level is given, so that an explicit level of 0 differs from no
    // request at all.
    std::optional<int> logLevel;
    bool noLog = false;
    bool allowBlank = false;
    unsigned int timeoutSeconds = InspectOptions{}.timeoutSeconds;
    // sysconf returns -1 when it cannot tell the number of CPUs; the lower bound turns that into
    // one job instead of a huge unsigned number.
    unsigned int jobs = static_cast<unsigned int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    std::optional<std::string> filesFrom;
    bool nullSeparated = false;
};

/**
 * \brief Judges every image and writes one report for each, in input order
 *
 * An image that cannot be read or judged still has its report (Unreadable,
 * with the reason) in JSON and CSV, and its line on standard error. The
 * exit status is the worst of the images'; a report that cannot be written
 * ends the batch with status 3.
 */
int RunInspect(const InspectCommand &command, const std::string &plugin, const CLI::App &app)
{
    BatchOptions options;
    options.inspect = { plugin, std::nullopt, command.logLevel, command.timeoutSeconds };
    // Asks the parser whether the option was given instead of testing for an empty string, so an
    // empty name given on purpose is still passed on.
    if (app.count("--sensor-name") > 0)
        options.inspect.sensorName = command.sensorName;
    options.jobs = command.jobs;
    // JSON would win if both flags were set, but the parser already refuses --json together with
    // --csv.
    options.format = command.json ? ReportFormat::Json : command.csv ? ReportFormat::Csv : ReportFormat::Text;
    options.quiet = command.quiet;
    options.allowBlank = command.allowBlank;
    if (command.noLog)
        HiLogStandInSetEcho(0);

    BatchInspector batch(options);
    // The null list stands for "no input named". A --files-from list that turns out to be empty
    // does not come this way: it was asked for, so it goes through InputList like other input.
    if (command.images.empty() && !command.filesFrom)
        return batch.Run(nullptr);
    InputList inputs(command.images, command.filesFrom, command.nullSeparated);
    return batch.Run(&inputs);
}

// Numbers are kept as text so that ParseValue can take decimal or hexadecimal and name the option
// in its error. The defaults go through the same parsing as what the user types.
struct NewImageCommand {
    std::string output;
    bool force = false;
    std::string moduleId = "0x4E";
    std::string vendorId = "0x01";
    std::string sn;
    std::string snHex;
    std::vector<std::string> awb;
    std::vector<std::string> codes;
    std::string fill = "0x00";
    bool badChecksum = false;
};

int RunNewImage(const NewImageCommand &command)
{
    // Fields whose option is absent or empty keep the defaults of ImageFields. Everything is
    // parsed before the output is touched, so a bad value leaves no file behind.
    ImageFields fields;
    fields.moduleId = static_cast<uint8_t>(ParseValue(command.moduleId, 0xFF, "--module-id"));
    fields.vendorId = static_cast<uint8_t>(ParseValue(command.vendorId, 0xFF, "--vendor-id"));
    fields.fill = static_cast<uint8_t>(ParseValue(command.fill, 0xFF, "--fill"));
    if (!command.sn.empty())
        fields.serialNumber.assign(command.sn.begin(), command.sn.end());
    // Would override --sn if both were set; the parser makes the two exclude each other.
    if (!command.snHex.empty())
        fields.serialNumber = ParseHex(command.snHex, "--sn-hex");
    if (!command.awb.empty())
        fields.awb = ParseWords<3>(command.awb, "--awb");
    if (!command.codes.empty())
        fields.codes = ParseWords<5>(command.codes, "--codes");
    fields.badChecksum = command.badChecksum;
    std::vector<uint8_t> image = ImageBuilder::Build(fields);
    // The raw bytes go straight to the descriptor, past the stdio buffer. Nothing else may be
    // printed to standard output on this path, or it would end up mixed into the image.
    if (command.output == "-") {
        if (!SafeFile::WriteAll(STDOUT_FILENO,
                                std::string_view(reinterpret_cast<const char *>(image.data()), image.size())))
            throw ToolError(kExitUnreadable,
                            errno == EPIPE ? "" : std::string("cannot write the image: ") + std::strerror(errno));
        return kExitAccepted;
    }
    SafeFile::Write(command.output, image, command.force ? SafeFile::Existing::Replace : SafeFile::Existing::Refuse);
    return kExitAccepted;
}

// Reads the whole image, corrects it in memory and writes it back under the same name. Replace is
// needed because the target is the file just read. The file is rewritten even when the two
// checksums printed are equal.
int RunFixImage(const std::string &path)
{
    std::vector<uint8_t> image = ImageBuilder::ReadFile(path);
    auto [before, after] = ImageBuilder::FixChecksum(image);
    SafeFile::Write(path, image, SafeFile::Existing::Replace);
    std::printf("%s: checksum 0x%04x -> 0x%04x\n", Printable(path).c_str(), before, after);
    return kExitAccepted;
}

// Three modes share one loaded dictionary: JSON, then the full listing when no reference is given,
// then the lookup of a single reference. A malformed reference is a usage error, while a
// well-formed one that does not resolve returns kExitRejected.
int RunDict(const std::string &path, const std::string &reference, bool json)
{
    LogDictionaryFile dictionary(path);
    if (json) {
        std::printf("%s\n", dictionary.Json().dump(2).c_str());
        return kExitAccepted;
    }
    if (reference.empty()) {
        std::string id = ToHex(dictionary.BuildId().data(), dictionary.BuildId().size());
        std::printf("%s: build id %s, reference word 0x%08x, %zu formats in %zu bytes\n", Printable(path).c_str(),
                    id.c_str(), dictionary.BuildIdWord(), dictionary.Entries().size(), dictionary.Size());
        std::printf("offset  format\n");
        for (const DictionaryEntry &entry : dictionary.Entries())
            std::printf("%6u  %s\n", entry.offset, Escaped(entry.format).c_str());
        return kExitAccepted;
    }

    // The split is at the first colon: "0x1234abcd:40" gives word 0x1234abcd and offset 40. A
    // second colon would land in the offset text, which ParseValue refuses.
    size_t colon = reference.find(':');
    if (colon == std::string::npos)
        throw ToolError(kExitUsage, "--decode " + reference + ": expected WORD:OFFSET");
    uint32_t word = ParseValue(reference.substr(0, colon), 0xFFFFFFFFU, "--decode word");
    uint32_t offset = ParseValue(reference.substr(colon + 1), 0xFFFFFFFFU, "--decode offset");
    std::optional<std::string> format = dictionary.Decode(word, offset);
    if (format) {
        std::printf("%s\n", Escaped(*format).c_str());
        return kExitAccepted;
    }
    // A wrong word is reported ahead of a wrong offset, because an offset means nothing in the
    // dictionary of another build.
    std::string why = word != dictionary.BuildIdWord()
                          ? "the word is not this file's build-id word " +
                                [&] {
                                    // Needs 11 bytes: "0x", eight digits and the terminator.
                                    char text[16];
                                    std::snprintf(text, sizeof(text), "0x%08x", dictionary.BuildIdWord());
                                    return std::string(text);
                                }()
                          : "offset " + std::to_string(offset) + " is not the start of an entry";
    // The longest text is 22 bytes: ten for the word, the colon, ten decimal digits for the offset
    // and the terminator.
    char raw[40];
    std::snprintf(raw, sizeof(raw), "0x%08x:%u", word, offset);
    std::cerr << "camhost: reference " << raw << " is not in " << Printable(path) << ": " << why << std::endl;
    return kExitRejected;
}

/*
 * CLI11's messages as one line of camhost's own. A word where a command
 * belongs is named as such: "unknown command frob".
 */
std::string UsageLine(const CLI::App *app, const CLI::Error &error)
{
    std::string message = error.what();
    // Collects leftover words from the subcommands as well. With none left over, as for a bare
    // "camhost image", CLI11's own message stands.
    std::vector<std::string> extras = app->remaining(true);
    if (!extras.empty() && !app->get_subcommands({}).empty() &&
        message.find("subcommand is required") != std::string::npos)
        message = "unknown command " + extras.front();
    std::string line;
    for (char c : message)
        line += c == '\n' ? ' ' : c;
    // Newlines at the end of the message have become spaces by now; they are trimmed so that the
    // line ends in the single newline added below.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return "camhost: " + Printable(line) + "\n";
}

/*
 * A plug-in named without a slash is the file of that name in the current
 * folder when there is one, as for any other file argument; otherwise
 * dlopen searches the library path for it.
 */
std::string PluginFile(const std::string &name)
{
    // The "./" matters because dlopen treats a name containing a slash as a path and does not
    // search for it: "cam.so" in the current folder becomes "./cam.so".
    if (name.find('/') == std::string::npos && access(name.c_str(), F_OK) == 0)
        return "./" + name;
    return name;
}

/*
 * Descriptors 0 to 2 are open from here on, so no file camhost opens takes
 * their place. A closed standard output stays unwritable: the reports then
 * fail to be written, as they should, rather than vanish.
 */
void HoldStandardDescriptors()
{
    // Ascending order counts: open returns the lowest free number, so with the lower descriptors
    // already held, the one opened normally is fd itself.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // Standard output gets a read-only descriptor on purpose, so writes to it fail with
            // EBADF. Standard error gets a writable one, and messages are silently dropped.
            int opened = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
            // When the descriptor landed on another number it is copied into place and the spare
            // closed; when it is fd already, closing it would undo the work.
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

/* What is still buffered for standard output, written and closed: a late write error still counts. */
int FinishStandardOutput(int status)
{
    std::cout.flush();
    bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    // Saved at once, since later calls may change errno.
    int error = errno;
    // Some file systems report a failed write no earlier than close. After this, nothing may use
    // standard output.
    if (!failed && close(STDOUT_FILENO) != 0) {
        failed = true;
        error = errno;
    }
    if (!failed)
        return status;
    // A reader that has gone away is not worth a message, but the status below still shows the
    // loss.
    if (error != EPIPE)
        std::cerr << "camhost: cannot write standard output: " << std::strerror(error) << std::endl;
    // Taking the maximum keeps a worse status that was already decided; a run that had succeeded
    // ends with kExitUnreadable. It relies on the exit codes growing with severity.
    return std::max(status, static_cast<int>(kExitUnreadable));
}

// Options are bound by reference to the locals declared here, so these must stay alive until the
// parse and the chosen command are done. Parsing fills them in; the second half picks one command
// and turns its exceptions into exit codes.
int Run(int argc, char **argv)
{
    CLI::App app{ "camhost: loads the camera-module plug-in as the camera HAL does and judges OTP images" };
    app.require_subcommand(1);
    app.failure_message(UsageLine);
    std::string plugin = DefaultPluginPath();
    app.add_option("--plugin", plugin, "The plug-in to load")->capture_default_str();

    InspectCommand inspect;
    CLI::App *inspectApp = app.add_subcommand("inspect", "Run a host's exchange with the plug-in on each image");
    inspectApp->add_option("images", inspect.images,
                           "OTP images of 57432 bytes, or folders of them (none: a built-in sample)");
    inspectApp->add_option("--sensor-name", inspect.sensorName, "Sensor name to store (default: the object's own)");
    CLI::Option *json = inspectApp->add_flag("--json", inspect.json, "One JSON object per image");
    inspectApp->add_flag("--csv", inspect.csv, "One CSV row per image, after a header line")->excludes(json);
    inspectApp->add_flag("-q,--quiet", inspect.quiet, "Report only the images that fail the batch");
    inspectApp->add_option("-j,--jobs", inspect.jobs, "Images judged at once (default: the online CPUs)")
        ->check(CLI::Range(1U, 4096U))
        ->capture_default_str();
    CLI::Option *filesFrom = inspectApp->add_option(
        "--files-from", inspect.filesFrom, "Also judge the paths listed in FILE, one a line (-: standard input)");
    inspectApp
        ->add_flag("--null", inspect.nullSeparated, "The --files-from list is NUL-separated, as find -print0 writes")
        ->needs(filesFrom);
    inspectApp->add_option("--log-level", inspect.logLevel, "Set gHalLogLevel");
    inspectApp->add_flag("--no-log", inspect.noLog, "Hide the plug-in's log lines");
    inspectApp->add_flag("--allow-blank", inspect.allowBlank, "Let a blank (never programmed) image pass");
    inspectApp->add_option("--timeout", inspect.timeoutSeconds, "Seconds one image may take (0: no limit)")
        ->capture_default_str();

    CLI::App *imageApp = app.add_subcommand("image", "Make or fix OTP image files");
    imageApp->require_subcommand(1);
    NewImageCommand newImage;
    CLI::App *newApp = imageApp->add_subcommand("new", "Write an image with a correct checksum");
    newApp->add_option("-o,--output", newImage.output, "File to write (-: standard output)")->required();
    newApp->add_flag("--force", newImage.force, "Replace an existing file");
    newApp->add_option("--module-id", newImage.moduleId, "Module id, byte 3")->capture_default_str();
    newApp->add_option("--vendor-id", newImage.vendorId, "Vendor id, byte 4")->capture_default_str();
    CLI::Option *sn = newApp->add_option("--sn", newImage.sn, "Serial number as text, at most 30 bytes");
    CLI::Option *snHex = newApp->add_option("--sn-hex", newImage.snHex, "Serial number as hex, at most 30 bytes");
    sn->excludes(snHex);
    // The delimiter splits "1,2,3" into three strings. Their number and range are checked later,
    // in ParseWords.
    newApp->add_option("--awb", newImage.awb, "Three AWB values A,B,C")->delimiter(',');
    newApp->add_option("--codes", newImage.codes, "Five codes C0,C1,C2,C3,C4")->delimiter(',');
    newApp->add_option("--fill", newImage.fill, "Byte for every other position")->capture_default_str();
    newApp->add_flag("--bad-checksum", newImage.badChecksum, "Store a checksum that is off by one");
    std::string fixPath;
    CLI::App *fixApp = imageApp->add_subcommand("fix", "Recompute and store the checksum in place");
    fixApp->add_option("file", fixPath, "The image")->required();

    std::string dictPath;
    std::string reference;
    CLI::App *dictApp = app.add_subcommand("dict", "List the log dictionary of a plug-in file");
    bool dictJson = false;
    dictApp->add_option("plugin", dictPath, "The plug-in file or its dictionary's JSON file (default: --plugin)");
    CLI::Option *decode = dictApp->add_option("--decode", reference, "Print the format a WORD:OFFSET reference names");
    dictApp->add_flag("--json", dictJson, "Write the dictionary as JSON, the file a log reader decodes with")
        ->excludes(decode);

    /* --plugin may stand before or after the command. */
    for (CLI::App *command : { inspectApp, imageApp, newApp, fixApp, dictApp })
        command->fallthrough();

    // Parsing has a try block of its own because CLI11 also reports --help by throwing. In that
    // case exit prints the help and returns 0; its other codes are folded into kExitUsage, so
    // CLI11's numbering does not leak out.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        int code = app.exit(error);
        return code == 0 ? kExitAccepted : kExitUsage;
    }

    try {
        if (app.got_subcommand(inspectApp))
            return RunInspect(inspect, PluginFile(plugin), *inspectApp);
        // The nested commands are asked directly, since "image" alone does not tell new from fix.
        if (newApp->parsed())
            return RunNewImage(newImage);
        if (fixApp->parsed())
            return RunFixImage(fixPath);
        if (app.got_subcommand(dictApp))
            return RunDict(dictPath.empty() ? plugin : dictPath, reference, dictJson);
    } catch (const ToolError &error) {
        // An empty message means end quietly, as RunNewImage does when its reader has left; the
        // status is returned all the same.
        if (*error.what() != '\0')
            std::cerr << "camhost: " << Printable(error.what()) << std::endl;
        return error.Status();
    } catch (const std::exception &error) {
        std::cerr << "camhost: internal error: " << Printable(error.what()) << std::endl;
        return kExitInternal;
    }
    // A fallback: require_subcommand has already made the parser refuse a line without a command.
    return kExitUsage;
}

} /* namespace */

/* Setting up the command line may throw as well (out of memory): no exception leaves main. */
int main(int argc, char **argv)
{
    // Has to come before anything opens a file, or that file could take number 1 or 2 and receive
    // reports or error messages.
    HoldStandardDescriptors();
    /* A reader that leaves ends the batch through EPIPE, with status 3, instead of a signal. */
    std::signal(SIGPIPE, SIG_IGN);
    // Starts as the failure value, so both handlers below need only print.
    int status = kExitInternal;
    try {
        status = Run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "camhost: %s\n", error.what());
    } catch (...) {
        std::fputs("camhost: unexpected error\n", stderr);
    }
    // Reached after normal returns, usage errors and caught exceptions alike, so output still
    // buffered is flushed and checked in each case.
    return FinishStandardOutput(status);
}

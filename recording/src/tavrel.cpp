/*
 * Carries out a command line run: it parses the options, checks the input, prints the recording
 * report and picks the FLV or F4V path by extension. Each path either only detects or repairs,
 * turning to a forced repair when the normal one does not settle the matter, and returns the exit
 * code. Both print through Output, so RunTavrel calls InitOutputStream before anything else. The
 * adjustment log is spooled to a temporary file and copied to the output after the work.
 */
#include "meetrix/recording/tavrel.h"

#include <boost/program_options.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <system_error>

#include "meetrix/recording/error.h"
#include "meetrix/recording/f4v_manipulator.h"
#include "meetrix/recording/flv_processor.h"
#include "orvx/f4v/exception.h"

namespace meetrix::recording {

namespace po = boost::program_options;
namespace fs = std::filesystem;

// Codes 2, 4, 5 and 6 are findings of the detection, not failures; help shares code 3 with command
// line errors.
const char* ExitCodeText(int code) {
  switch (code) {
    case 0:
      return "Success";
    case 1:
      return "Could not process the file";
    case 2:
      return "No Skews found";
    case 3:
      return "Command line error";
    case 4:
      return "Found Skew";
    case 5:
      return "Found bunched up packets";
    case 6:
      return "Found backward timestamps";
    default:
      return "Unknown Error";
  }
}

// Detection runs even when a repair is forced, so its verdict is worked out in each mode. With
// detect set, that verdict is the exit code and no repair is called.
int ProcessFlvFile(const std::string& input, double threshold, bool skip_zero, bool detect,
                   const std::string& output, RecordingStreamInfo info, bool force,
                   std::ostream& log) {
  std::ostream& out = Output();
  CFLVFileProcessor processor(input, threshold, skip_zero, &log);
  CFLVFileProcessor::TickCounts counts;
  const bool skew = processor.Detect(counts);
  const int verdict = DetectionVerdict(skew, counts, out);
  if (detect) return verdict;
  if (force) {
    out << "Doing a Forced repair" << '\n';
    if (processor.ForceRepair(output, info)) {
      out << "Forced repair successs" << '\n';
      return 0;
    }
    out << "Force Repair failed" << '\n';
    return 1;
  }
  // No skew was found, so the run ends before any repair is called with the output path.
  if (verdict == 2) return 2;
  // Only a skew is tried with the normal repair. If that fails, control drops to the forced repair
  // below, which other verdicts reach directly.
  if (verdict == 4) {
    out << "Found skew" << '\n';
    if (processor.Repair(output)) {
      out << "Skew repair success" << '\n';
      return 0;
    }
    out << "Forcing repair" << '\n';
  } else {
    out << "Had Bunched up packets, Forcing repair" << '\n';
  }
  if (processor.ForceRepair(output, info)) {
    out << "Forced repair success" << '\n';
    return 0;
  }
  out << "Forced repair failed" << '\n';
  return 1;
}

int ProcessF4VFile(const std::string& input, bool logging, double threshold, bool detect,
                   const std::string& output, RecordingStreamInfo info, bool force) {
  std::ostream& out = Output();
  // Has to come before the manipulator is used, because its calls are not given the threshold.
  SetF4VDriftThreshold(threshold);
  CF4VManipulator manipulator(out);
  if (detect) {
    CF4VManipulator::TickCounts counts;
    bool backward = false;
    const bool skew = manipulator.Detect(input, counts, backward, logging);
    return F4VDetectionVerdict(skew, backward, counts, logging, out);
  }
  if (!force) {
    out << "Attempting normal repair" << '\n';
    const int result = manipulator.HandleSampleTimings(input, output, logging);
    // Success and no skew are final answers; another result goes on to the forced repair. With
    // force set, the normal attempt is skipped.
    if (result == 0 || result == 2) return result;
  }
  out << "Attempting Forced repair" << '\n';
  return manipulator.ForceRepair(input, output, std::move(info));
}

namespace {

// The adjustment log of a long recording can run to many megabytes; it is
// kept in an anonymous temporary file so memory stays bounded, and printed
// at the end of the run.
class LogSpool : public std::streambuf {
 public:
  LogSpool() : m_file(std::tmpfile()), m_buffer(1 << 16) {
    // Throwing from the constructor means the destructor does not run, so fclose never gets a null
    // file.
    if (m_file == nullptr) throw RecordingError("cannot create a temporary file for the log");
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
  }
  // Closing a file made by tmpfile also deletes it.
  ~LogSpool() override { std::fclose(m_file); }
  LogSpool(const LogSpool&) = delete;
  LogSpool& operator=(const LogSpool&) = delete;

  // The sync moves what is still in memory to the file first, or the end of the log would be
  // missing. The rewind is also what allows reading after writing on the same stream.
  void CopyTo(std::ostream& out) {
    sync();
    std::rewind(m_file);
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) {
      out.write(buffer, static_cast<std::streamsize>(got));
    }
  }

 protected:
  int_type overflow(int_type c) override {
    // Emptying the buffer makes room for the character that did not fit. With end-of-file as the
    // argument this is only a flush.
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    if (pending > 0 && std::fwrite(pbase(), 1, pending, m_file) != pending) {
      throw RecordingError("cannot write the log to a temporary file");
    }
    // Resets the write pointer to the front, so the bytes just written are not written again.
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return 0;
  }

 private:
  std::FILE* m_file;
  std::vector<char> m_buffer;
};

// The drift is declared as text, not as a number, so that ParseDrift can decide what is accepted.
po::options_description MakeOptions() {
  po::options_description options("Options", 80, 40);
  options.add_options()("help,h", "Print detailed help")(
      "detect,d", "Detect if the file has a skew/bunched up packets/backward timestamps")(
      "logging,l", "Log all the time adjustments")("force,f", "Force Repair")(
      "zero,z", po::value<bool>(), "Ignore and discard Zero sized packets (default true)")(
      "input-file,i", po::value<std::string>(), "input flv/mp4 file to be process")(
      "output-file,o", po::value<std::string>(),
      "output file to create from the processed input file")(
      "drift,t", po::value<std::string>(), "drift Threshold for skew consideration in percent")(
      "exit,e", "Print exit code string");
  return options;
}

// An unsigned decimal number of percent; a sign or trailing text is an error
// rather than a wrapped-around threshold.
double ParseDrift(const std::string& text) {
  unsigned value = 0;
  // For an unsigned type from_chars takes no sign or leading space, and it reports a value that is
  // too large. Comparing end with the end of the text refuses input such as 5x.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw po::validation_error(po::validation_error::invalid_option_value, "drift", text);
  }
  // Percent becomes a fraction: 5 gives 0.05.
  return value / 100.0;
}

// The equivalent call recognises links to one file but needs existing files, and the output often
// does not exist yet. The canonical paths then settle it, so a/../x and x match; if they cannot be
// formed, the paths count as different.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

// Empty when the input can be read as a file, else why not.
std::string CheckInput(const std::string& input) {
  std::error_code ec;
  if (!fs::exists(input, ec)) return input + ": no such file";
  if (fs::is_directory(input, ec)) return input + ": is a directory";
  // Opening the file is the actual test of whether it can be read.
  std::ifstream probe(input, std::ios::binary);
  if (!probe) return input + ": cannot be read";
  return {};
}

}  // namespace

int RunTavrel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  InitOutputStream(out);
  const po::options_description options = MakeOptions();
  po::variables_map vm;
  // Ten percent, as a fraction like the result of ParseDrift.
  double threshold = 0.1;
  try {
    po::positional_options_description positional;
    // One bare argument is taken as the input file; a second is a parse error and ends with code
    // 3.
    positional.add("input-file", 1);
    po::store(po::command_line_parser(args).options(options).positional(positional).run(), vm);
    po::notify(vm);
    if (vm.count("drift")) threshold = ParseDrift(vm["drift"].as<std::string>());
  } catch (const po::error& e) {
    err << "Tavrel: " << e.what() << '\n';
    out << options << '\n';
    return 3;
  }
  if (vm.count("help")) {
    out << options;
    return 3;
  }
  const bool logging = vm.count("logging") != 0;
  const bool detect = vm.count("detect") != 0;
  const bool force = vm.count("force") != 0;
  const bool skip_zero = vm.count("zero") ? vm["zero"].as<bool>() : true;
  // Detection writes nothing, so only a repair needs an output file.
  if (!vm.count("input-file") || (!detect && !vm.count("output-file"))) {
    out << options;
    return 3;
  }
  const std::string input = vm["input-file"].as<std::string>();
  const std::string output = vm.count("output-file") ? vm["output-file"].as<std::string>() : "";
  if (!detect && SamePath(input, output)) {
    err << "Tavrel: the output file " << output << " is the input file\n";
    out << options;
    return 3;
  }

  // Declared before the stream that points to it, so it is destroyed after that stream.
  LogSpool log_spool;
  std::ostream log(&log_spool);
  const auto started = std::chrono::steady_clock::now();
  int result = 0;
  const std::string why_not = CheckInput(input);
  if (!why_not.empty()) {
    err << "Tavrel: " << ExitCodeText(1) << ": " << why_not << '\n';
    result = 1;
  } else {
    const std::string extension = GetLowerExtension(input);
    try {
      RecordingStreamInfo info;
      // A false result does not stop the run: info then holds its defaults, and the report and
      // repair go on with them.
      AnalyseRecordingIndex(input, info);
      PrintRecordingReport(out, input, info);
      if (extension == "flv") {
        result = ProcessFlvFile(input, threshold, skip_zero, detect, output, info, force, log);
      } else if (extension == "mp4") {
        result = ProcessF4VFile(input, logging, threshold, detect, output, info, force);
      }
    } catch (const orvx::f4v::Exception& e) {
      err << "Tavrel: " << ExitCodeText(1) << ": " << input << ": f4v error " << e.code() << ": "
          << orvx::f4v::DescribeError(e.code()) << '\n';
      result = 1;
    } catch (const std::exception& e) {
      err << "Tavrel: " << ExitCodeText(1) << ": " << e.what() << '\n';
      result = 1;
    }
    if (extension == "flv") log << " ExitCode = " << result;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  if (result == 3) out << options;
  if (logging) {
    // One comma-separated line: input, exit code, elapsed milliseconds and input size in bytes.
    out << input << "," << result << "," << elapsed << "," << GetFileSizeOf(input) << '\n';
  }
  log.flush();
  log_spool.CopyTo(out);
  out << '\n';
  if (vm.count("exit")) out << "Exit code : " << result << " : " << ExitCodeText(result) << '\n';
  out.flush();
  return result;
}

}  // namespace meetrix::recording

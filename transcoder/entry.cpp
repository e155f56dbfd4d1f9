/*
 * Turns the argument list into an exit code, running the work between library start-up and
 * shutdown. RunQuorvel parses the settings first, so a rejected port returns before anything needs
 * undoing. Once InitLibraries has succeeded, the conversion context and the optional progress
 * server are built on top of the libraries and must be destroyed before TermLibraries runs. The
 * test movie is made directly from the context, while RunMode chooses between thumbnails and
 * conversion. Their outcome comes back through a success value and two flags, which the last lines
 * map to the exit code.
 */
#include "entry.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>

#include "options.h"
#include "run_state.h"
#include "tcp_server.h"

namespace quorvel {
namespace {

bool RunMode(const Options& options, ConversionContext& context, ProgramServices& services,
             std::ostream& err, bool& needsPassword, bool& aborted) {
  // Inline input wins when both "-i" and "-iw" are given.
  const bool inlineInput = !options.inlineInput.empty();
  const std::string& input = inlineInput ? options.inlineInput : options.input;
  if (options.thumbnails) {
    if (!services.createThumbnails) {
      err << "quorvelapp: thumbnail mode is not available in this build\n";
      return false;
    }
    const ThumbnailRequest request{.input = input,
                                   .outputDir = options.outputDir,
                                   .dpi = options.dpi,
                                   .minPage = options.minPage,
                                   .maxPage = options.maxPage,
                                   .firstPageOnly = inlineInput,
                                   .password = options.password,
                                   .pageTimeLimit = options.pageTimeLimit};
    // `aborted` is not passed on, so a successful thumbnail run ends with kExitSuccess.
    return services.createThumbnails(context, request, needsPassword);
  }
  const ConversionRequest request{.input = input,
                                  .outputDir = options.outputDir,
                                  .threads = options.threads,
                                  .password = options.password,
                                  .network = options.network,
                                  .minPage = options.minPage,
                                  .maxPage = options.maxPage,
                                  .richMedia = options.richMedia,
                                  .portfolio = options.portfolio,
                                  .links = options.links,
                                  .transparency = options.transparency,
                                  .inlineInput = inlineInput,
                                  .pageTimeLimit = options.pageTimeLimit,
                                  .maxFailures = options.maxFailures,
                                  .as2 = options.as2};
  return ConvertDocument(context, request, services.conversion, needsPassword, aborted);
}

}  // namespace

int RunQuorvel(const std::vector<std::string>& args, ProgramServices& services, std::ostream& out,
               std::ostream& err) {
  std::vector<std::string> list;
  list.reserve(args.size());
  // A lone quote becomes an empty string but keeps its place in the list, so options and values
  // stay paired.
  for (const std::string& arg : args) list.push_back(StripArgumentQuotes(arg));

  Options options;
  if (ParseOptions(std::move(list), options, out) == ParseOutcome::kInvalidPort) {
    return kExitAborted;
  }
  // Tests the flag and not the text, so an explicitly empty "-pwd" still overrides the
  // environment.
  if (!options.passwordGiven) {
    // Kept out of the process list when it comes from the environment.
    if (const char* password = std::getenv("QUORVEL_PDF_PASSWORD")) options.password = password;
  }
  options.resourceDir = TrimResourceDir(options.resourceDir);
  std::optional<std::string> resourceDir;
  if (!options.resourceDir.empty()) resourceDir = options.resourceDir;

  // Checked before start-up because InitLibraries is handed the dereferenced pointer.
  if (!services.conversion.pdf) {
    err << "quorvelapp: no PDF library\n";
    return kExitFailed;
  }
  std::unique_ptr<LibraryScope> libraries;
  // This has its own try block because a failed start leaves no scope to hand to TermLibraries.
  try {
    libraries = InitLibraries(resourceDir, services.entries, *services.conversion.pdf);
  } catch (const std::exception& error) {
    err << "quorvelapp: " << error.what() << '\n';
    return kExitFailed;
  }

  // Declared outside the try block so that a password request noted before an exception still
  // decides the exit code.
  bool success = false;
  bool needsPassword = false;
  bool aborted = false;
  // The context is given this object's address, so it is declared outside the try block and
  // outlives the context.
  MyProgressCallBack progress;
  try {
    std::unique_ptr<ConversionContext> context =
        std::make_unique<ConversionContext>(&progress, resourceDir, services.startColorEngine);
    if (options.testMovie) {
      success = services.createTestSWF ? services.createTestSWF(*context) : false;
      if (!services.createTestSWF)
        err << "quorvelapp: the test movie is not available in this build\n";
    } else {
      // An empty path stays empty here, so the test for a missing input below still works.
      options.input = MakeAbsolutePath(options.input);
      options.outputDir = MakeAbsolutePath(options.outputDir);
      if (options.input.empty() && options.inlineInput.empty()) {
        // Nothing to convert is no failure, but options without an input
        // are said to do nothing; the help already says it.
        const bool helped = args.empty() || std::find(args.begin(), args.end(), "-h") != args.end();
        if (!helped) err << "quorvelapp: no input given (-i or -iw): nothing converted\n";
        success = true;
      } else {
        // Declared outside the port check so that it lives through RunMode, and after the context
        // so that it is destroyed first.
        std::unique_ptr<TCPServer> server;
        if (options.port != 0) {
          bool started = false;
          // A throw from the constructor or Start is treated like a false result, giving exit code
          // 3 instead of the outer handler's 1.
          try {
            server = std::make_unique<TCPServer>(options.port);
            started = server->Start();
          } catch (const std::exception&) {
            started = false;
          }
          if (!started) {
            err << "quorvelapp: cannot listen on port " << options.port << '\n';
            // This return bypasses the shared shutdown below. Without the explicit resets, both
            // objects would be destroyed only after TermLibraries had run.
            server.reset();
            context.reset();
            TermLibraries(*libraries);
            return kExitAborted;
          }
        }
        success = RunMode(options, *context, services, err, needsPassword, aborted);
      }
    }
  } catch (const std::exception& error) {
    err << "quorvelapp: " << error.what() << '\n';
    success = false;
  }
  // Reached after success and after a caught exception; leaving the try block has already
  // destroyed the server and the context.
  TermLibraries(*libraries);

  // `aborted` counts only with success, and `needsPassword` only without it: a failed run with
  // `aborted` set returns 1, or 2 if a password is needed.
  if (success) return aborted ? kExitAborted : kExitSuccess;
  return needsPassword ? kExitPasswordNeeded : kExitFailed;
}

}  // namespace quorvel

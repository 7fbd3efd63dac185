#pragma once

// The kxhost command-line tool, callable in-process (tests) as well as from main().
//
//   kxhost list DIR        name, category, match name and version of each plug-in in DIR,
//                          read from the property lists without loading any code
//   kxhost info PLUGIN     the property list, then (loading the plug-in) the about text,
//                          the global flags and the declared parameters
//   kxhost render PLUGIN INPUT.png OUTPUT.png [--set NAME=VALUE]... [--layer NAME=FILE.png]...
//                 [--time SECONDS] [--fps N] [--depth 8|16|32] [--frames N] [--threads N]
//                          renders frames of INPUT at the given time and depth with the
//                          values and layers given (checked against the declared parameters);
//                          a plug-in without deep or float colour gets the depth it declares.
//                          OUTPUT is a pattern: "%%" is a percent sign, and one %d, %Nd or
//                          %0Nd (needed for more than one frame) is the frame index from 0.
//                          Each frame is written as soon as it is rendered, by encoder
//                          threads behind a bounded queue; "Wrote" lines come in frame
//                          order. The first failed frame or write stops the run: the frames
//                          before it stay written, none from it on is left. Pictures
//                          beyond 16384 on a side or 512 MiB a frame are refused unread.
//
// Output goes to `out`; every failure a user can cause ends with one sentence on `err`,
// prefixed "kxhost: ", and result 1; a command the plug-in fails, with its error code,
// result 2 (render) or 1 (info). Contract breaches the host noticed in the plug-in are
// printed to `err` as warnings. When `errIsTerminal`, render shows "\rframe K/N" on `err`
// as frames finish, and a newline after the last.

#include <iosfwd>

namespace kxhost {

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool errIsTerminal = false);

} // namespace kxhost

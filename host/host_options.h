#pragma once
// The command line of zorhost:
//   zorhost [TEST.ini] [--english | --chinese] [--verbose] [--profile FILE] [--module FILE]
//           [--open-module]

#include <QString>
#include <QStringList>

namespace zor {

struct HostOptions {
  QString testFile;         // a test description to open at start; empty for none
  int language = -1;        // -1: the test's language; 1 English; 0 Chinese
  bool verbose = false;     // log the messages of the module's frames to standard error
  QString profilePath;      // empty: the host's configuration file
  QString modulePath;       // empty: $ZOR_MODULE, else libzor.so beside the executable
  bool openModule = false;  // open the module's window once the test is open
  bool showHelp = false;
  bool showVersion = false;
  QString helpText;
};

// Reads arguments (the program name first). false with message for unusable arguments.
bool parseHostOptions(const QStringList& arguments, HostOptions& options, QString& message);

}  // namespace zor

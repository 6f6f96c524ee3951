// zorhost: the host window in which the automatic analysis module runs.

#include <QApplication>
#include <QStringList>
#include <clocale>
#include <cstdio>

#include "host/host_icons.h"
#include "host/host_options.h"
#include "host/host_window.h"

namespace {

// Whether the command line asks only for the help or the version: these are printed before
// the window system is asked for, so they work without a display.
bool asksForTextOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (argument == QLatin1String("-h") || argument == QLatin1String("--help") ||
        argument == QLatin1String("--help-all") || argument == QLatin1String("-v") ||
        argument == QLatin1String("--version"))
      return true;
  }
  return false;
}

// Parses the command line; prints the help or the version and returns 0, or reports
// unusable arguments and returns 2; −1 to go on with options.
int readOptions(const QStringList& arguments, zor::HostOptions& options) {
  QString message;
  if (!zor::parseHostOptions(arguments, options, message)) {
    std::fprintf(stderr, "zorhost: %s\n", qPrintable(message));
    return 2;
  }
  if (options.showHelp) {
    std::fputs(qPrintable(options.helpText), stdout);
    return 0;
  }
  if (options.showVersion) {
    std::printf("zorhost %s\n", ZOR_VERSION);
    return 0;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("zorhost"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZOR_VERSION));
  zor::HostOptions options;
  if (asksForTextOnly(argc, argv)) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const int status = readOptions(arguments, options);
    if (status >= 0) return status;
  }

  QApplication application(argc, argv);
  // Test files are read and written with the C conventions for numbers.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setWindowIcon(zor::applicationIcon());
  if (const int status = readOptions(QCoreApplication::arguments(), options); status >= 0)
    return status;
  zor::HostWindow window(options);
  window.show();
  window.startUp();
  return QApplication::exec();
}

// zorhost: the host window in which the automatic analysis module runs.

#include <QApplication>
#include <clocale>
#include <cstdio>

#include "host/host_options.h"
#include "host/host_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Test files are read and written with the C conventions for numbers.
  std::setlocale(LC_NUMERIC, "C");
  QCoreApplication::setApplicationName(QStringLiteral("zorhost"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZOR_VERSION));

  zor::HostOptions options;
  QString message;
  if (!zor::parseHostOptions(QCoreApplication::arguments(), options, message)) {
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
  zor::HostWindow window(options);
  window.show();
  window.startUp();
  return QApplication::exec();
}

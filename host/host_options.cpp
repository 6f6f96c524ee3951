#include "host/host_options.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace zor {

bool parseHostOptions(const QStringList& arguments, HostOptions& options, QString& message) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Host window of the automatic modal analysis module."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption english(
      QStringLiteral("english"), QStringLiteral("English texts and menu, whatever the test says."));
  const QCommandLineOption chinese(
      QStringLiteral("chinese"), QStringLiteral("Chinese texts and menu, whatever the test says."));
  const QCommandLineOption verbose(QStringLiteral("verbose"),
                                   QStringLiteral("Log the messages the module's windows send."));
  const QCommandLineOption profile(
      QStringLiteral("profile"),
      QStringLiteral("Settings file (default: the host's configuration file)."),
      QStringLiteral("FILE"));
  const QCommandLineOption module(
      QStringLiteral("module"),
      QStringLiteral("The analysis module (default: $ZOR_MODULE, else libzor.so beside zorhost)."),
      QStringLiteral("FILE"));
  const QCommandLineOption openModule(
      QStringLiteral("open-module"),
      QStringLiteral("Open the automatic analysis window once the test is open."));
  parser.addOptions({english, chinese, verbose, profile, module, openModule});
  parser.addPositionalArgument(QStringLiteral("TEST.ini"),
                               QStringLiteral("The test description to open."),
                               QStringLiteral("[TEST.ini]"));

  if (!parser.parse(arguments)) {
    message = parser.errorText();
    return false;
  }
  options.showHelp = parser.isSet(help) || parser.isSet(QStringLiteral("help-all"));
  options.showVersion = parser.isSet(version);
  options.helpText = parser.helpText();
  // Without an application object (the help is printed before one exists) the parser cannot
  // name the program.
  if (!arguments.isEmpty())
    options.helpText.replace(QStringLiteral("<executable_name>"),
                             QFileInfo(arguments.front()).fileName());
  if (parser.isSet(english) && parser.isSet(chinese)) {
    message = QStringLiteral("--english and --chinese exclude each other.");
    return false;
  }
  if (parser.isSet(english)) options.language = 1;
  if (parser.isSet(chinese)) options.language = 0;
  options.verbose = parser.isSet(verbose);
  options.profilePath = parser.value(profile);
  options.modulePath = parser.value(module);
  options.openModule = parser.isSet(openModule);
  const QStringList tests = parser.positionalArguments();
  if (tests.size() > 1) {
    message = QStringLiteral("Give one test description, not %1.").arg(tests.size());
    return false;
  }
  if (!tests.isEmpty()) options.testFile = tests.front();
  return true;
}

}  // namespace zor

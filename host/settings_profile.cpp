#include "host/settings_profile.h"

namespace zor {
namespace {

QString keyOf(const std::string& section, const std::string& key) {
  return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}

}  // namespace

SettingsProfile::SettingsProfile(const QString& path)
    : settings_(path.isEmpty()
                    ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                  QStringLiteral("zor"), QStringLiteral("zorhost"))
                    : std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

std::string SettingsProfile::readText(const std::string& section, const std::string& key,
                                      const std::string& defaultText) const {
  const QString name = keyOf(section, key);
  if (!settings_->contains(name)) return defaultText;
  const QVariant value = settings_->value(name);
  // An INI value with commas reads back as a list; the profile's value is the whole text.
  if (value.userType() == QMetaType::QStringList)
    return value.toStringList().join(QLatin1Char(',')).toStdString();
  return value.toString().toStdString();
}

void SettingsProfile::writeText(const std::string& section, const std::string& key,
                                const std::string& text) {
  settings_->setValue(keyOf(section, key), QString::fromStdString(text));
}

QSettings::Status SettingsProfile::flush() {
  settings_->sync();
  return settings_->status();
}

}  // namespace zor

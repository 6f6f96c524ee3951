#pragma once
// The host's profile over QSettings in INI format: by default the host's configuration file
// ($XDG_CONFIG_HOME/zor/zorhost.ini, which the runner reads too), or a file of one's own.
// Values are kept as the texts they were written as.

#include <QSettings>
#include <memory>

#include "platform/profile.h"

namespace zor {

class SettingsProfile : public Profile {
 public:
  // path empty: the host's configuration file.
  explicit SettingsProfile(const QString& path = QString());

  std::string readText(const std::string& section, const std::string& key,
                       const std::string& defaultText) const override;
  void writeText(const std::string& section, const std::string& key,
                 const std::string& text) override;

  // Writes what changed to the file: NoError, or AccessError / FormatError when the file
  // could not be written or was no INI file.
  QSettings::Status flush();
  QString fileName() const { return settings_->fileName(); }

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace zor

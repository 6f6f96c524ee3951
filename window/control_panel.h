#pragma once
// What the analysis view asks of the window's control panel: the "Permit interaction" check
// box it clicks on a double-click, and the progress text it sets when the band changes. The
// panel itself (its form, its buttons, the stages they start) belongs to the window above.

class QString;
class QWidget;

namespace zor {

class ControlPanel {
 public:
  // The control of a template id, or nullptr.
  virtual QWidget* control(int controlId) const = 0;
  virtual void setControlText(int controlId, const QString& text) = 0;
  // The check box "Permit interaction" (0/1).
  virtual int permitValue() const = 0;

 protected:
  ~ControlPanel() = default;
};

}  // namespace zor

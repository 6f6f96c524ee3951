#pragma once
// What the frame asks of a pane: whether it handles one of the frame menu's commands itself
// (printing, pictures), and to run it.

namespace zor {

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual bool handlesCommand(int commandId) const = 0;
  virtual void runCommand(int commandId) = 0;
};

}  // namespace zor

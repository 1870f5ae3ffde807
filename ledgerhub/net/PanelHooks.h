#pragma once
// What the online list needs from the monitor panel that draws it. The panel implements this on
// the console's thread.

namespace ledgerhub::net {

// The look of a painted button.
enum class ButtonState { Pressed = 1, Hot = 2, Normal = 3 };

class IPanelHooks {
public:
    virtual ~IPanelHooks() = default;
    // Repaint the whole panel at once.
    virtual void RedrawPanel() = 0;
    // Mark the panel for repainting later.
    virtual void InvalidatePanel() = 0;
    // The list's scroll position: 10 units per row.
    virtual int ScrollPos() const = 0;
    virtual void SetKickState(ButtonState state) = 0;
};

}  // namespace ledgerhub::net

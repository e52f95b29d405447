#pragma once
// The skin engine on Qt: a skin file holds a Qt style sheet.
#include <QString>

#include "app/Skin.h"

namespace vz::gui {

class QtSkin final : public app::Skin {
public:
    void loadSkin(const std::string& path, const std::string& section) override;
    std::uint32_t applyOptions() const override { return options_; }
    void setApplyOptions(std::uint32_t options) override { options_ = options; }
    void setApplyToAllWindows(bool on) override { allWindows_ = on; }
    void setUseSkinStyle(bool on) override { skinStyle_ = on; }
    void applyWindow(std::uintptr_t windowHandle) override;

    const QString& styleSheet() const { return sheet_; }

private:
    QString sheet_;
    std::uint32_t options_ = 0;
    bool allWindows_ = false;
    bool skinStyle_ = false;
};

} // namespace vz::gui

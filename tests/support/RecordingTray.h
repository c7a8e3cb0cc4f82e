#pragma once
// A tray that records what the window did with it (tests run where no notification area exists).

#include <functional>
#include <string>
#include <vector>

#include "app/Tray.h"

class RecordingTray : public Tray {
public:
    struct Balloon {
        std::string title;
        std::string text;
    };

    void setImage(int index) override {
        image = index;
        images.push_back(index);
        if (onImage)
            onImage(index);
    }
    void setVisible(bool value) override { visible = value; }
    void setMenu(QMenu* value) override { menu = value; }
    void showBalloon(const std::string& title, const std::string& text) override { balloons.push_back({title, text}); }
    void setOnClick(std::function<void(TrayClick)> value) override { onClick = std::move(value); }
    bool available() const override { return isAvailable; }

    /// A click on the icon, as the real one reports it.
    void click(TrayClick kind) {
        if (onClick)
            onClick(kind);
    }

    int image = 1;
    std::vector<int> images;
    bool visible = false;
    QMenu* menu = nullptr;
    std::vector<Balloon> balloons;
    std::function<void(TrayClick)> onClick;
    bool isAvailable = true;
    /// Runs after each image change (on the thread of the window's change: the main thread).
    std::function<void(int)> onImage;
};

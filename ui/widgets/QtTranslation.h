#pragma once
// Qt's own texts (the standard buttons of message boxes, file dialogs) in the program's language.

#include <memory>

#include "common/Lang.h"

/// A language observer: with "SK" Qt's Slovak translation is installed, with any other language
/// none. Main thread only.
class QtTranslation final : public Lang::Observer {
public:
    QtTranslation();
    ~QtTranslation();
    QtTranslation(const QtTranslation&) = delete;
    QtTranslation& operator=(const QtTranslation&) = delete;

    void update() override;

private:
    class Translator;
    std::unique_ptr<Translator> translator_;
    bool installed_ = false;
};

#include "ui/widgets/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

// Qt 6 asks for the standard buttons' texts under "QPlatformTheme"; translations made for the
// earlier names keep them under "QDialogButtonBox", where they are taken from then.
class QtTranslation::Translator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QPlatformTheme") == 0)
            text = QTranslator::translate("QDialogButtonBox", source, disambiguation, n);
        return text;
    }
};

QtTranslation::QtTranslation() : translator_(std::make_unique<Translator>()) {}

QtTranslation::~QtTranslation()
{
    if (installed_)
        QCoreApplication::removeTranslator(translator_.get());
}

void QtTranslation::update()
{
    if (installed_) {
        QCoreApplication::removeTranslator(translator_.get());
        installed_ = false;
    }
    if (Lang::currentLanguage() != "SK")
        return;
    if (translator_->load(QStringLiteral("qtbase_sk"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installed_ = QCoreApplication::installTranslator(translator_.get());
}

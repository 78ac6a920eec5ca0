/*
 * Sets the Italian default locale first, so that it holds even without a translation, then
 * installs the first qtbase translation that loads.
 */
#include "app/italian.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace alembra {

bool speak_italian(QApplication& app) {
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    QLocale::setDefault(italian);
    auto* translator = new QTranslator(&app); // owned by the application, used or not
    const QString folders[] = {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        // load tries the full locale name and then shorter ones, so a qtbase_it.qm is enough for
        // it_IT.
        if (translator->load(italian, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
            return QCoreApplication::installTranslator(translator);
    }
    return false;
}

} // namespace alembra

// Qt's own texts (the standard buttons, the file and folder pickers, the context menus of the
// fields) in Brazilian Portuguese, like the rest of both programs' windows, whatever the
// locale of the session: the distribution's translation of Qt, from its translations folder.
#pragma once

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace nutil {

inline constexpr const char* kTraducaoQt = "qtbase_pt_BR";

// Installs the translation on app, which owns it. nullptr when the distribution's file is not
// there: Qt's texts then stay in English and the program goes on.
inline QTranslator* InstalarTraducoesQt(QCoreApplication& app) {
  auto* tradutor = new QTranslator(&app);
  if (!tradutor->load(QString::fromLatin1(kTraducaoQt), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(tradutor)) {
    delete tradutor;
    return nullptr;
  }
  return tradutor;
}

}  // namespace nutil

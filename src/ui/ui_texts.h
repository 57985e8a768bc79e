/*
 * Holds the Russian captions, hints, filters and messages as compile-time string views, which
 * QText turns into QString where a widget needs one. Being inline, each constant is one object
 * across all sources that include the header. Some texts carry a format that code relies on, such
 * as the bars in the file filters and the %s places, so rewording them must keep those marks.
 */
#pragma once
// The user-visible texts of the windows, each written once, and their
// conversion to Qt's strings.

#include <QString>

#include <string_view>

namespace orvex {

// The main window.
inline constexpr std::string_view kTextCaption = "Orvex";
inline constexpr std::string_view kTextSourcePage = "Источник";
inline constexpr std::string_view kTextLogPage = "Протокол";
inline constexpr std::string_view kTextDescriptor = "Описатель";
inline constexpr std::string_view kTextSave = "Сохранить...";
inline constexpr std::string_view kTextLoad = "Загрузить...";
inline constexpr std::string_view kTextDirectory = "Каталог";
inline constexpr std::string_view kTextChoose = "Выбор...";
inline constexpr std::string_view kTextFilter = "Фильтр...";
inline constexpr std::string_view kTextListGroup = "Список файлов (sfv, md5...)";
inline constexpr std::string_view kTextFile = "Файл";
inline constexpr std::string_view kTextBuild = "Создать";
inline constexpr std::string_view kTextCheck = "Проверить";
inline constexpr std::string_view kTextScanNew = "Искать новые";
inline constexpr std::string_view kTextSyncGroup = "Синхронизация с эталоном";
inline constexpr std::string_view kTextMaster = "Мастер";
inline constexpr std::string_view kTextServer = "Сервер";
inline constexpr std::string_view kTextSync = "Синхронизация...";
inline constexpr std::string_view kTextSyncHint = "Выполнить синхронизацию файлов...";
inline constexpr std::string_view kTextPrepare = "Подготовить...";
inline constexpr std::string_view kTextPrepareHint = "Вычислить изменения и сохранить в файл...";
inline constexpr std::string_view kTextResume = "Завершить...";
inline constexpr std::string_view kTextResumeHint = "Загрузить изменения из файла и применить...";
inline constexpr std::string_view kTextChooseFolder = "Выберите каталог";
// Description and patterns are separated by a bar, the form TModal::NameFilters splits. It
// replaces the parentheses of the description with the patterns after the bar, so those after the
// bar decide what the dialog lists.
inline constexpr std::string_view kTextDescriptorFilter = "Файлы-описатели (*.ini; *.sfv)|*.ini;*.sfv";
// Two description and pattern pairs, so four parts and two entries in the dialog's filter list.
inline constexpr std::string_view kTextOpenFilter =
    "Файлы-описатели (*.ini; *.sfv)|*.ini;*.sfv|Файлы-списки(*.md5; *.sfv; *.csv)|*.md5;*.sfv;*.csv";
// The description has no parentheses to cut, so NameFilters yields "*.diff (*.diff)".
inline constexpr std::string_view kTextDiffFilter = "*.diff|*.diff";
inline constexpr std::string_view kTextNoList = "Список не используется";
inline constexpr std::string_view kTextFileNotFound = "Файл не найден";
// The places are filled by position, size first and date second; a new wording must keep that
// order or the arguments must change with it.
inline constexpr std::string_view kTextListFacts = "Размер: %s; Дата: %s";
inline constexpr std::string_view kTextDone = "Операция завершена";

// The filter dialog.
inline constexpr std::string_view kTextDirCaption = "Директория: ";
inline constexpr std::string_view kTextInFile = "Включить файлы (;)";
inline constexpr std::string_view kTextExFile = "Исключить файлы (;)";
inline constexpr std::string_view kTextExDir = "Исключить каталоги (;)";
inline constexpr std::string_view kTextExPath = "Исключить пути (;)";
inline constexpr std::string_view kTextRecurse = "Рекурсивный обход поддиректорий";

// The list dialog.
inline constexpr std::string_view kTextListCaption = "Список";

// The progress window.
inline constexpr std::string_view kTextIdleCaption = "Обработка данных";
// Label of the progress window's button, whose click asks kTextCancelQuestion before anything is
// cancelled.
inline constexpr std::string_view kTextCancel = "Отмена";
inline constexpr std::string_view kTextWarningCaption = "Предупреждение";
// Adjacent literals are joined into one string, so each piece has to end with its own blank. Yes
// to the final question marks the running task as cancelled.
inline constexpr std::string_view kTextCancelQuestion =
    "Прерывание процесса синхрониции может привести к потере изменений. Необходимо провести "
    "синхронизацию повторно, непосредственно вызвав \"Orvex.exe\" из каталога программы для "
    "устранения возможных проблем.\r\nПрервать операцию?";

// A text constant as a QString (UTF-8).
inline QString QText(std::string_view Text) {
  // The length is passed because a string_view need not end in a NUL. It counts bytes, not
  // letters: "Файл" has 4 letters but 8 bytes in UTF-8.
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

}  // namespace orvex

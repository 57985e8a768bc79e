#pragma once
// The user-visible texts of the catalogue layer (the walker and the names
// it leaves out), each written once.

#include <string_view>

namespace orvex {

// A link back to a directory above it on the path.
inline constexpr std::string_view kTextLinkCycle = "Ссылка на каталог выше по пути, пропущено: %s";

// Names left out of a list: the warning lines and each reason.
inline constexpr std::string_view kTextFileLeftOut = "Файл \"%s\" пропущен: %s";
inline constexpr std::string_view kTextDirLeftOut = "Каталог \"%s\" пропущен со всем содержимым: %s";
inline constexpr std::string_view kTextLeftOutCount = "Пропущено имен, которые нельзя записать в список: %d";
inline constexpr std::string_view kLeftOutBackslash =
    "в имени есть обратная косая черта, разделитель путей списка";
inline constexpr std::string_view kLeftOutControlChar = "в имени есть управляющий символ";
inline constexpr std::string_view kLeftOutInvalidUtf8 = "имя не в кодировке UTF-8";
inline constexpr std::string_view kLeftOutNotAFile = "это не обычный файл и не каталог";
inline constexpr std::string_view kLeftOutNoReadBack = "его имя в списке читалось бы как другое имя";
inline constexpr std::string_view kLeftOutLinkOut = "это ссылка, ведущая за пределы дерева или в никуда";
inline constexpr std::string_view kLeftOutNo1251Form =
    "в имени есть символ, которого нет в кодировке Windows-1251 (codepage=1251)";
inline constexpr std::string_view kLeftOutPathTooLong = "его полный путь длиннее предела системы (4095 байт)";
inline constexpr std::string_view kLeftOutCaseTwin =
    "в том же каталоге есть имя, отличающееся только регистром букв, и в списке это одно имя";

}  // namespace orvex

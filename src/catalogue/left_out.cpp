#include "catalogue/left_out.h"

#include "util/format.h"

namespace orvex {

namespace {

constexpr std::string_view kTextFileLeftOut = "Файл \"%s\" пропущен: %s";
constexpr std::string_view kTextDirLeftOut = "Каталог \"%s\" пропущен со всем содержимым: %s";
constexpr std::string_view kTextLeftOutCount = "Пропущено имен, которые нельзя записать в список: %d";

constexpr std::string_view kReasonBackslash = "в имени есть обратная косая черта, разделитель путей списка";
constexpr std::string_view kReasonControlChar = "в имени есть управляющий символ";
constexpr std::string_view kReasonInvalidUtf8 = "имя не в кодировке UTF-8";
constexpr std::string_view kReasonNotAFile = "это не обычный файл и не каталог";
constexpr std::string_view kReasonNoReadBack = "его имя в списке читалось бы как другое имя";
constexpr std::string_view kReasonLinkOut = "это ссылка, ведущая за пределы дерева или в никуда";
constexpr std::string_view kReasonNo1251Form =
    "в имени есть символ, которого нет в кодировке Windows-1251 (codepage=1251)";
constexpr std::string_view kReasonPathTooLong = "его полный путь длиннее предела системы (4095 байт)";
constexpr std::string_view kReasonCaseTwin =
    "в том же каталоге есть имя, отличающееся только регистром букв, и в списке это одно имя";

std::string_view ReasonText(TLeftOutReason Reason) {
  switch (Reason) {
    case TLeftOutReason::lrBackslash:
      return kReasonBackslash;
    case TLeftOutReason::lrControlChar:
      return kReasonControlChar;
    case TLeftOutReason::lrInvalidUtf8:
      return kReasonInvalidUtf8;
    case TLeftOutReason::lrNotAFile:
      return kReasonNotAFile;
    case TLeftOutReason::lrNoReadBack:
      return kReasonNoReadBack;
    case TLeftOutReason::lrCaseTwin:
      return kReasonCaseTwin;
    case TLeftOutReason::lrLinkOut:
      return kReasonLinkOut;
    case TLeftOutReason::lrNo1251Form:
      return kReasonNo1251Form;
    case TLeftOutReason::lrPathTooLong:
      return kReasonPathTooLong;
  }
  return kReasonNoReadBack;
}

}  // namespace

std::string LeftOutLine(const std::string& Path, TLeftOutReason Reason, bool IsDir) {
  return Format(IsDir ? kTextDirLeftOut : kTextFileLeftOut, {Path, std::string(ReasonText(Reason))});
}

std::string LeftOutCountLine(int Count) { return Format(kTextLeftOutCount, {Count}); }

}  // namespace orvex

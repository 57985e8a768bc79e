#include "com/hresult.h"

#include "util/format.h"

namespace orvex {

namespace {

const char* KnownText(HRESULT Code) {
  switch (Code) {
    case E_NOTIMPL:
      return "Не реализовано";
    case E_NOINTERFACE:
      return "Интерфейс не поддерживается";
    case E_POINTER:
      return "Неверный указатель";
    case E_FAIL:
      return "Неизвестная ошибка";
    case E_UNEXPECTED:
      return "Непредвиденная ошибка";
    case E_OUTOFMEMORY:
      return "Недостаточно памяти";
    case E_INVALIDARG:
      return "Неверный параметр";
    case DISP_E_UNKNOWNINTERFACE:
      return "Неизвестный интерфейс";
    case DISP_E_MEMBERNOTFOUND:
      return "Член не найден";
    case DISP_E_PARAMNOTFOUND:
      return "Параметр не найден";
    case DISP_E_TYPEMISMATCH:
      return "Несоответствие типов";
    case DISP_E_UNKNOWNNAME:
      return "Неизвестное имя";
    case DISP_E_NONAMEDARGS:
      return "Именованные аргументы не поддерживаются";
    case DISP_E_BADVARTYPE:
      return "Неверный тип переменной";
    case DISP_E_EXCEPTION:
      return "Исключение";
    case DISP_E_BADPARAMCOUNT:
      return "Неверное число параметров";
    case DISP_E_PARAMNOTOPTIONAL:
      return "Параметр не является необязательным";
    case CO_E_CLASSSTRING:
      return "Неверная строка класса";
    case REGDB_E_CLASSNOTREG:
      return "Класс не зарегистрирован";
    default:
      return nullptr;
  }
}

}  // namespace

std::string HResultText(HRESULT Code) {
  const char* known = KnownText(Code);
  std::string hex = Format("%.8X", {static_cast<std::uint32_t>(Code)});
  if (known) return Format("%s (0x%s)", {known, hex});
  return Format("Ошибка 0x%s", {hex});
}

HRESULT OleCheck(HRESULT Code) {
  if (Failed(Code)) throw EOleSysError(HResultText(Code), Code);
  return Code;
}

}  // namespace orvex

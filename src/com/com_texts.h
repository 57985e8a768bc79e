/*
 * Holds the Russian message texts as compile-time constants, some of them templates with
 * printf-like placeholders, and a table that pairs result codes with their texts. A template and
 * the calls that fill it must agree on the number, order and kind of arguments, so changing a
 * placeholder means changing its users too.
 */
#pragma once
// The user-visible texts of the com layer, each written once.

#include <string_view>

#include "com/hresult.h"

namespace orvex {

// Byte arrays.
inline constexpr std::string_view kTextByteArrayTooLarge = "Массив байтов слишком велик";

// The class registry.
inline constexpr std::string_view kTextClassNotRegistered = "Класс %s не зарегистрирован";

// Class identifiers.
inline constexpr std::string_view kTextBadGuidText = "Неверная строка идентификатора класса: \"%s\"";

// A failure that says nothing of itself.
inline constexpr std::string_view kTextUnknownFailure = "Неизвестная ошибка";

// Result codes: the texts of the known ones.
struct THResultText {
  HRESULT Code;
  // Only a view, so it must point at text that lasts as long as the program, as string literals
  // do.
  std::string_view Text;
};
// One row for each code that has its own text. E_FAIL reuses kTextUnknownFailure, which is why
// that constant has to be declared above the table.
inline constexpr THResultText kHResultTexts[] = {
    {E_NOTIMPL, "Не реализовано"},
    {E_NOINTERFACE, "Интерфейс не поддерживается"},
    {E_POINTER, "Неверный указатель"},
    {E_FAIL, kTextUnknownFailure},
    {E_UNEXPECTED, "Непредвиденная ошибка"},
    {E_OUTOFMEMORY, "Недостаточно памяти"},
    {E_INVALIDARG, "Неверный параметр"},
    {DISP_E_UNKNOWNINTERFACE, "Неизвестный интерфейс"},
    {DISP_E_MEMBERNOTFOUND, "Член не найден"},
    {DISP_E_PARAMNOTFOUND, "Параметр не найден"},
    {DISP_E_TYPEMISMATCH, "Несоответствие типов"},
    {DISP_E_UNKNOWNNAME, "Неизвестное имя"},
    {DISP_E_NONAMEDARGS, "Именованные аргументы не поддерживаются"},
    {DISP_E_BADVARTYPE, "Неверный тип переменной"},
    {DISP_E_EXCEPTION, "Исключение"},
    {DISP_E_BADPARAMCOUNT, "Неверное число параметров"},
    {DISP_E_PARAMNOTOPTIONAL, "Параметр не является необязательным"},
    {CO_E_CLASSSTRING, "Неверная строка класса"},
    {REGDB_E_CLASSNOTREG, "Класс не зарегистрирован"},
};
// The prefix 0x is part of the template and the placeholder takes text, so the argument is the
// code already written as hexadecimal digits, without a prefix.
inline constexpr std::string_view kTextHResultUnknown = "Ошибка 0x%s";

// Variants and their arrays.
inline constexpr std::string_view kTextVariantCast = "Невозможно преобразовать вариант типа %.4X в %s";
// The type comes first, as at least four hexadecimal digits, then the size in decimal: a byte
// array, VT_ARRAY | VT_UI1, shows as 2011 and a plain VT_UI1 as 0011.
inline constexpr std::string_view kTextNotScalarOfSize = "Тип %.4X не является скалярным типом размера %d";
// This word and the three after it are in the grammatical form that follows the preposition at the
// end of kTextVariantCast; a new one must fit there too.
inline constexpr std::string_view kTextCastInteger = "целое";
inline constexpr std::string_view kTextCastNumber = "число";
inline constexpr std::string_view kTextCastText = "текст";
inline constexpr std::string_view kTextCastArray = "массив";
inline constexpr std::string_view kTextArrayNoDims = "Массив без измерений";
// Low bound first, then high bound.
inline constexpr std::string_view kTextArrayBadBounds = "Неверные границы массива: %d..%d";
inline constexpr std::string_view kTextArrayTooLarge = "Массив слишком велик";
inline constexpr std::string_view kTextArrayIndexCount = "Неверное число индексов массива";
// Takes the index, then the low and the high bound: index 5 in an array 0..4 reads "Индекс массива
// 5 вне границ 0..4".
inline constexpr std::string_view kTextArrayIndexOutside = "Индекс массива %d вне границ %d..%d";
inline constexpr std::string_view kTextArrayResizeOneDim = "Изменить можно только одномерный массив";
inline constexpr std::string_view kTextArrayDataMismatch = "Данные не подходят к массиву";

}  // namespace orvex

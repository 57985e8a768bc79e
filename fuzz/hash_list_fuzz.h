#pragma once
// The body shared by the three list fuzz targets: ParseList of one list kind,
// then a comparison of the list with itself and with an empty list. No input
// may crash or read outside the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sync/hash_list.h"

template <typename TList>
int FuzzHashList(const std::uint8_t* Data, std::size_t Size) {
  using namespace orvex;
  TList list, empty;
  list.ParseList(std::string(reinterpret_cast<const char*>(Data), Size));
  std::size_t total = 0;
  for (int i = 0; i < list.Count(); ++i) total += list.Key(i).size() + list.Data(i).size() + list.CRC(i);
  TStringList changes;
  CompareHashLists(list, list, changes);
  if (changes.Count() != 0) __builtin_trap();
  CompareHashLists(list, empty, changes);
  if (changes.Count() != list.Count()) __builtin_trap();
  if (list.Count() > 0 && list.IndexOf(list.Key(0)) < 0) __builtin_trap();
  return static_cast<int>(total & 0);
}

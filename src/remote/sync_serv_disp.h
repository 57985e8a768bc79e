#pragma once
// The sync server object as the client calls it: its class, the dispatch
// interface it is called through (by number only: the client never asks
// for ids by name), and the packet intercept class of its connection.

#include "com/dispatch.h"
#include "com/guid.h"

namespace orvex {

// {45A879B4-80B3-469B-9E07-FF1C56FF9803}: the remote object made on connecting.
inline constexpr TGUID SyncServerClassId{
    0x45A879B4, 0x80B3, 0x469B, {0x9E, 0x07, 0xFF, 0x1C, 0x56, 0xFF, 0x98, 0x03}};
// {2C2B9B01-1F0B-439D-9026-9025664A0310}: the connection's packet intercept.
inline constexpr TGUID SyncInterceptClassId{
    0x2C2B9B01, 0x1F0B, 0x439D, {0x90, 0x26, 0x90, 0x25, 0x66, 0x4A, 0x03, 0x10}};
// {AFE614C6-0EE9-4D1E-92CC-950D422DBEED}: ISyncServDisp.
inline constexpr TGUID IID_ISyncServDisp{
    0xAFE614C6, 0x0EE9, 0x4D1E, {0x92, 0xCC, 0x95, 0x0D, 0x42, 0x2D, 0xBE, 0xED}};

// Members of ISyncServDisp (method calls, no named arguments).
enum TSyncServDispID : TDispID {
  DISPID_ExchangeSettings = 1,  // (settings text) -> settings text
  DISPID_GetData = 2,           // (name) -> byte array or Null
  DISPID_PutData = 3,           // (name, data) -> nothing
  DISPID_QueryData = 4,         // (name) -> variant
};

}  // namespace orvex

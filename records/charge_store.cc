/*
 * Owns the nodes of the current charge file in one global store. AppendNode fills the array in
 * order, the view code refers to nodes by 1-based index, and ClearStore releases them all.
 * References from NodeAt and VisibleNode are therefore good only until the next ClearStore.
 */
#include "records/charge_store.h"

#include <cassert>
#include <cstring>

#include "ui/error_hint.h"

namespace records {
namespace {
ChargeStore g_store;
}  // namespace

std::string ChargeNode::Number() const {
  size_t n = 0;
  while (n < ChargeRecord::kNumberMax && bytes[ChargeRecord::kNumberOffset + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes + ChargeRecord::kNumberOffset), n);
}

ChargeStore& Store() { return g_store; }

void ResetStore() {
  // Must come first: it needs Count to find the nodes to release.
  ClearStore();
  g_store.NewCount = 0;
  g_store.Total = Real48();
  g_store.FileName.clear();
}

void ClearStore() {
  for (int i = 0; i < g_store.Count; ++i) {
    ui::HeapFree(g_store.Nodes[i]);
    g_store.Nodes[i] = nullptr;
  }
  g_store.Count = 0;
  g_store.VisibleCount = 0;
}

ChargeNode* AppendNode(const uint8_t* record) {
  if (g_store.Count >= MaxRecords) return nullptr;
  auto* node = static_cast<ChargeNode*>(ui::HeapAlloc(ChargeNode::kSize));
  if (node == nullptr) return nullptr;
  std::memcpy(node->bytes, record, ChargeRecord::kEncodedLength);
  // The copy covers only bytes 0 to 45, so Mark and DirectoryIndex have to be set here.
  node->SetMark(kMarkNormal);
  node->SetDirectoryIndex(0);
  g_store.Nodes[g_store.Count++] = node;
  return node;
}

ChargeNode& NodeAt(int i) {
  assert(i >= 1 && i <= g_store.Count);
  return *g_store.Nodes[i - 1];
}

ChargeNode& VisibleNode(int k) {
  assert(k >= 1 && k <= g_store.VisibleCount);
  return NodeAt(g_store.VisibleList[k - 1]);
}

Real48 OccupancyPercent() { return Real48::FromInt(g_store.Count) / Real48::FromInt(12); }

// 1140 records give exactly 95 and are not yet over the limit.
bool StoreOverLimit() { return OccupancyPercent() > Real48::FromInt(95); }

void MakeDisplayCopy(ChargeNode& node) {
  uint8_t* number = node.bytes + ChargeRecord::kNumberOffset;
  // Stopping at the first 0 keeps an empty number empty, so IsPrivate gives the same answer
  // afterwards.
  for (size_t i = 0; i < ChargeRecord::kNumberMax && number[i] != 0; ++i) {
    if (number[i] < 0x20) number[i] = ' ';
  }
}

}  // namespace records

// A combined change: folds the changes of several user-interface parameters into one
// undo step. A plain record owned by the control that uses it (a control array, a
// group controller, the colour editor).
//
// From begin on it always holds one open undo transaction on the interface client.
// Parameters join with addParam: their bridges adopt the transaction (their gestures
// then run with the no-undo flag of beginChange). end closes the transaction as one step
// titled after what changed and opens the next one; a transaction in which no joined
// parameter changed leaves no step. The title: "<name> change" when one parameter
// changed (or the caller gave no title), else the caller's title; unless every joined
// parameter is single-group, " (<group name>)" follows for every group that changed,
// in the order of the group names.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioInterfaceClient;
class CUIParam;

class CUIParamChangeGroup {
 public:
  CArray<CUIParam*> params;                   // joined since the last close, each once
  CAudioInterfaceClient* client = nullptr;    // not owned
  CPoolStringMap<CStringArray> namesByGroup;  // group display name -> parameter names
  bool allSingleGroup = true;
  int32_t undoId = -1;  // the open transaction

  CUIParamChangeGroup() = default;
  ~CUIParamChangeGroup() = default;
  CUIParamChangeGroup(const CUIParamChangeGroup&) = delete;
  CUIParamChangeGroup& operator=(const CUIParamChangeGroup&) = delete;

  // Binds the client and opens the first transaction.
  void begin(CAudioInterfaceClient* interfaceClient);
  // Opens a transaction (merge flag as given) and returns its id.
  int32_t openTransaction(uint8_t merge);
  // Joins a bridged parameter (once) and gives its bridge the open transaction.
  void addParam(CUIParam* param);
  // Closes the open transaction with a title built from what changed, then opens a new
  // one.
  void end(const CString& title);
  // Closes as end with no title and leaves a mergeable transaction open (repeated edits
  // then join into one step).
  void endAndRestart();
  // Drops the open transaction without a step, then opens a new one.
  void cancel();
  // Detaches every parameter's bridge and empties the list; the transaction stays.
  void clearParams();

 private:
  // Submits the transaction as a step, or removes it when nothing changed.
  void close(const CString& title);
};

}  // namespace bvk

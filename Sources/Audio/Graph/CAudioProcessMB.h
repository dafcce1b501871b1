// The multiband node: what a definition marked "is-multiband" becomes. It splits each
// input port into frequency bands with filter nodes made from three other definitions
// named by the multiband definition ("multiband-lp", required; "multiband-hp" and
// "multiband-pre", optional) and runs one instance of the multiband definition's own
// node per band, made with the band number as element index so that each band reads
// its own element of its parameters. The band count follows "multiband-count-param",
// limited by the ascending crossover frequencies of "multiband-freq-param" that lie
// below half the input rate. The band processes deliver straight to the node's
// consumers (as its children), whose input combination adds the bands up again.
//
// Wiring of input port p into band b of B (H: an hp definition exists):
//   - a pass-through port ("multiband-pt-ports") and the only band take p unfiltered;
//   - with H, band 0 filters the input with lp0 (then pre0), hp0 feeds band 1, whose
//     lp1 (pre1) feeds its process and whose hp1 feeds band 2, and so on; the last band
//     takes the last hp output unfiltered;
//   - without H every band filters the full input through its own lp node.
// A band count change takes down and makes only the bands beyond the smaller count and
// the last band where its role changes; the other bands keep their nodes.
//
// Bands and filter nodes change on the audio thread inside the node's parameter step
// (instantiation inside a CAudioGraphEditLock; a rebuild that does not get it waits
// for the next sub-block). A node whose init failed has no lp definition and only
// relays its port 0.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParamStorage;

class CAudioProcessMB : public CAudioProcessBase {
 public:
  // Input ports numbered above this are not wired into the bands (logged).
  static constexpr uint32_t maxPortNumber = 255;

  struct CBand {
    uint32_t index = 0;  // 0 = lowest
    CArray<uint8_t> portFlags;  // per port number: wired into this band
    CArray<CAudioProcessBase*> preNodes;  // per port number, owned, null where none
    CArray<CAudioProcessBase*> lpNodes;
    CArray<CAudioProcessBase*> hpNodes;
    CAudioProcessBase* process = nullptr;  // owned
  };

  CString lpPath;   // the node's name + ".lp"
  CString hpPath;   // + ".hp"
  CString prePath;  // + ".pre"
  CString modPath;  // + ".mod"
  CAudioParamStorage* freqValues = nullptr;
  uint32_t freqMask = 0;
  CAudioParamStorage* countValues = nullptr;
  uint32_t countMask = 0;
  CArray<CAudioProcessBase*> runList;
  CArray<uint8_t, 64> portTable;  // per port number: the node has that input port
  CArray<CBand*> bands;  // owned, band 0 first
  CAudioProcessDefBase* preDef = nullptr;
  CAudioProcessDefBase* lpDef = nullptr;
  CAudioProcessDefBase* hpDef = nullptr;
  CArray<int32_t> passThroughPorts;
  uint8_t rebuildNeeded = 0;
  uint8_t retryStep = 0;  // timed flag that steps the node again after a deferred rebuild

  CAudioProcessMB();
  ~CAudioProcessMB() override;

  // Binds the two parameters and finds the filter definitions. Errors: no
  // "multiband-freq-param", no "multiband-count-param", no usable "multiband-lp".
  [[nodiscard]] CError* init(CAudioProcessDefBase* def) override;
  void reset() override;
  // With new inputs or parameter changes: the port table, the bands and the run list.
  void updateParams() override;
  void process() override;
  void unlinkOutputs() override;
  void forEachNode(CNodeVisit visit, void* data) override;

  // The band count the parameters give at the node's input rate (at least 1).
  int32_t computeBandCount() const;
  bool isPassThrough(uint32_t port) const;

  // ---- the rebuild (named for the tests) -------------------------------------------
  void rebuild();
  void setBandCount(int32_t count);
  void addBand(bool last);
  void takeDownBand(int32_t index, bool last);
  void syncBandPorts(CBand* band, const CArray<uint8_t, 64>& table, bool last);
  void wirePort(CBand* band, uint32_t port, bool last);
  void unwirePort(CBand* band, uint32_t port);
  void rebuildRunList();

 private:
  CAudioProcessBase* makeFilter(CAudioProcessDefBase* def, const CString& path, uint32_t band);
  // The hp node of port p of the band before this one, or null.
  CAudioProcessBase* previousHp(const CBand* band, uint32_t port) const;
  void rebuildPortTable();
  static void destroyBand(CBand* band);
};

}  // namespace bvk

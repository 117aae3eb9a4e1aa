// The ink ribbon between its two spools. The supply spool sits on DC motor
// 1, whose shaft the "RibEncSrc" encoder (channel 0) counts, 913.968 counts
// a turn, upwards in both directions; the take-up spool sits on DC motor 0
// with the same gearing. Shaft positions are spool turns in those counts:
// winding turns the take-up shaft up and the supply shaft down.
//
// The ribbon is a run of panel sets Y, M, C, O, its end fixed to the supply
// core, past its last whole set the start of one more (the trailer). Each
// spool's diameter follows from the length wound on it: k turns
// of thickness t on a core of diameter d hold k((k + 1)t + d)pi, and the
// diameter is d + 2kt.
//
// Motion, while the head is up: the take-up driven forward at 15 % duty or
// more winds (at its own speed) unless the supply drives forward; a braked
// or idle supply only drags. The take-up's gearing does not turn back by
// itself: the supply driven forward rewinds at its speed, but no faster than
// the take-up, driven in reverse, pays out; against a take-up braked or not
// driven it takes up at most the slack (0 to 200 supply counts) and then
// stalls. A spool driven the paying-out way (take-up reverse, supply
// reverse) while the supply does not rewind lays out slack. Ribbon lying
// loose is taken up first. Both ends of the ribbon stall. With the head
// down (the cam at Pos4) the ribbon is pinched onto the paper and moves with
// it line for line, whatever the motors do: the paper going back winds it.
//
// Under the colour sensor Y absorbs blue, M green, C red and O nothing. The
// RF tag sits on the supply core: it faces the reader's antenna around whole
// turns of the supply shaft (fully within 100 counts, at the edge of the
// field from 100 to 130) and is out of the field elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/board/color_sensor.h"
#include "platform/board/dc_motors.h"
#include "platform/board/mechanics.h"
#include "platform/board/paper_path.h"
#include "platform/board/rfid_reader.h"

namespace board {

class Ribbon : private DcMotors::Load {
 public:
  static constexpr int kTakeUpMotor = 0;
  static constexpr int kSupplyMotor = 1;
  static constexpr double kCountsPerTurn = 144.0 * 6.347;
  static constexpr double kMmPerLine = 25.4 / 300.0;
  static constexpr uint32_t kWindingDuty = 15;  // percent the take-up needs to wind
  static constexpr double kMaxSlackCounts = 200.0;
  static constexpr double kTagFull = 100.0;  // counts from a whole turn
  static constexpr double kTagWindow = 130.0;
  // The leader fixed to the take-up core and wound on it at the factory: a
  // new roll can be rolled back that far past its first set.
  static constexpr double kTakeUpLeaderMm = 500.0;

  enum class Spool { kTakeUp, kSupply };
  enum Panel { kY, kM, kC, kO };

  // A ribbon's make-up and how much of it lies where.
  struct Spec {
    std::array<double, 4> panel_lines{};  // Y, M, C, O
    double core_mm = 0.0;                 // both cores
    double thickness_mm = 0.0;
    double supply_mm = 0.0;    // on the supply spool
    double wound_mm = 0.0;     // on the take-up spool
    double slack_mm = 0.0;     // loose between them
    double supply_turn = 0.0;  // the supply shaft, in counts from where the tag faces the antenna
    double trailer_mm = 0.0;   // from the supply core to the end of the last whole set
  };

  // file: where the ribbon persists (empty: nothing persists); a stored
  // file that is not a ribbon file is refused (StateError).
  Ribbon(DcMotors& motors, PaperPath& paper, Mechanics& mechanics, ColorSensor& sensor, RfidReader& rfid,
         std::string file);
  ~Ribbon();
  Ribbon(const Ribbon&) = delete;
  Ribbon& operator=(const Ribbon&) = delete;
  // Writes the ribbon to the state file when it changed since the last
  // write (StateError when it cannot), as it was when the spools were last
  // brought up to the moment: a save does not move the simulation on.
  void Persist();

  // ---- the ribbon in the printer (its tag goes in and out with the
  // reader's InsertTag and RemoveTag) ----
  void Load(const Spec& spec);
  void Remove();
  bool Loaded() const { return loaded_; }
  // Brought up to the moment.
  Spec Now();
  double SupplyDiameter();
  double TakeUpDiameter();
  // The panel under the colour sensor and how far into it, in lines.
  Panel PanelUnderSensor(double* lines_into = nullptr);
  // Less than a whole set is left to unwind: no print can be made on it.
  bool UsedUp();
  // The whole sets the colour sensor has still to see up to the end of the
  // last (at a ready printer it waits just before a set's start).
  uint32_t WholeSetsLeft();
  // The supply shaft put where its tag stands `counts` from the antenna.
  void TurnTag(double counts);

  // ---- faults ----
  // A seized spool turns at `creep` of its speed (0: not at all).
  void Seize(Spool spool, double creep = 0.0);
  void Free(Spool spool);
  // The take-up spool slips on its shaft: it follows that fraction of its
  // motor's motion, and neither its brake nor its gearing holds it.
  void SetTakeUpSlip(double follows) { take_up_follows_ = follows; }
  // The panels carry no colour: the sensor sees clear film.
  void SetMarksMissing(bool missing) { marks_missing_ = missing; }
  // A ribbon printed with other dyes: what each of the four panels absorbs
  // (ColorSensor colours), in the order Y, M, C, O of their lengths.
  void SetPanelDyes(const std::array<uint8_t, 4>& dyes) { dyes_ = dyes; }
  static constexpr std::array<uint8_t, 4> kNormalDyes = {ColorSensor::kYellow, ColorSensor::kMagenta,
                                                         ColorSensor::kCyan, ColorSensor::kClear};
  // The ribbon ends that many lines past the colour sensor (shortens it),
  // its panels where they were.
  void EndAfter(double lines);

 private:
  void Advance(double seconds) override;
  void OnPaperFed(double from, double to);
  // A spool's diameter from the length wound on it. The last two asked
  // (one per spool) are kept: they change only when ribbon winds.
  double Diameter(double length_mm) const;
  void ForgetDiameters();
  double Counts(double length_mm, double diameter) const;
  // Lengths moved, with the shafts turned for them: onto the take-up from
  // the slack or the supply, and back.
  void Wind(double from_slack, double from_supply);
  void Rewind(double into_slack, double from_take_up);
  void PayOut(double from_take_up, double from_supply);
  double SetLength() const;
  double SlackRoom();
  double Factor(Spool spool) const;
  uint8_t Film();
  RfidReader::Coupling TagCoupling();
  void Hook();
  void Unhook();
  void LoadFile();
  std::string StateText() const;

  DcMotors& motors_;
  Mechanics& mechanics_;
  ColorSensor& sensor_;
  RfidReader& rfid_;
  std::string file_;
  std::string saved_;  // what the file holds

  bool loaded_ = false;
  Spec spec_;
  double creep_[2] = {1.0, 1.0};
  double take_up_follows_ = 1.0;
  bool marks_missing_ = false;
  std::array<uint8_t, 4> dyes_ = kNormalDyes;
  struct KnownDiameter {
    double length_mm = std::numeric_limits<double>::quiet_NaN();  // never equal: none known
    double diameter = 0.0;
  };
  mutable std::array<KnownDiameter, 2> diameters_;  // of this spec_, the latest first
};

// ---- the fixture builder: a ribbon and its tag that agree ----

enum class RibbonMedia { k6x8, k5x7, kReference };

// The panels of a 6x8 (and a 5x7) ribbon, in lines.
constexpr std::array<double, 4> kPanelLines6x8 = {2693, 2693, 2634, 2823};  // Y, M, C, O

// A ribbon holds more than its tag counts. Each set-up of a ribbon (a new
// one, the cover closed again, a restart, a new paper roll) winds one whole
// set on, as it reads the panels' colours and times a set from mark to
// mark; the printer books the set it gives up so, but for the first: a
// ribbon carries the set its first set-up takes. Past its last set lies
// the start of one more (the trailer), on which the last print's overcoat
// ends, and which ends within the printer's check for the ribbon's end,
// which finds it where a stopped set-up or a kill left a set unbooked. It
// carries no spare sets: a last count on the first half of a set leaves the
// printer the second half, and then only the ribbon's end stops it.
//
// How far into the trailer the printer takes the ribbon, in lines, as the
// sensor sees it. A sheet's yellow starts where the printer's wind to a
// panel start stops, 575 lines past the yellow's mark. Printing a plane the
// head pins the ribbon to the paper, which pulls it on by the plane's front
// dummy lines (93 for a colour, 45 for the overcoat), the sheet, and its
// rear dummy lines and the gap behind them (268); each later plane starts
// at its own wind's stop, or further on where the plane before pulled the
// ribbon past it. A sheet whose planes fit their panels leaves the ribbon
// where the overcoat's wind to the next yellow stops, 575 lines in; the
// longest sheet that one panel takes pulls its four planes further than a
// set is long, and leaves it that much further in.
namespace ribbon_trailer {
constexpr double kLongestOnePanelSheet = 2492.0;
constexpr double kPanelStartPastMark = 575.0;
constexpr double kColourPlaneBeyondSheet = 93.0 + 268.0;
constexpr double kOvercoatPlaneBeyondSheet = 45.0 + 268.0;
constexpr double kSet6x8 = kPanelLines6x8[0] + kPanelLines6x8[1] + kPanelLines6x8[2] + kPanelLines6x8[3];
constexpr double kShortestStop = kPanelStartPastMark;
constexpr double kLongestStop =
    kPanelStartPastMark + 4 * kLongestOnePanelSheet + 3 * kColourPlaneBeyondSheet + kOvercoatPlaneBeyondSheet - kSet6x8;
// The printer's check drives the ribbon 54.74 mm on from where the page
// left it and must stall on the ribbon's end.
constexpr double kEndCheck = 54.74 / Ribbon::kMmPerLine;
}  // namespace ribbon_trailer

// The trailer ends halfway between the longest sheet's stop and the check's
// reach from the shortest stop (1096 and 1221.5 lines: some 62 lines to
// spare either way, for the marks the printer reads late).
constexpr double kRibbonTrailerLines =
    (ribbon_trailer::kLongestStop + ribbon_trailer::kShortestStop + ribbon_trailer::kEndCheck) / 2;
static_assert(ribbon_trailer::kLongestStop < ribbon_trailer::kShortestStop + ribbon_trailer::kEndCheck,
              "the longest sheet's stop lies within the check's reach from the shortest");

struct RibbonOrder {
  RibbonMedia media = RibbonMedia::k6x8;
  uint32_t prints_left = 750;  // the tag's count; a 6x8 or 5x7 set makes two prints
  uint32_t type_code = 0;      // 0: the media's own (0x06080000, 0x05070000, 0x06040000)
  uint32_t tag_serial = 1;
  uint32_t tone_curve = 1;  // 1 to 6
};

struct RibbonLoad {
  Ribbon::Spec ribbon;
  RfTag tag;
};

// The media's roll with the sets for the prints left, the one its first
// set-up takes and the trailer on the supply spool, and the
// colour sensor 200 lines before the next set's Y panel, the rest on the
// take-up spool; the tag with the UID of the serial, "QEV8" in block 0, the
// type code in block 2, the count in blocks 3 to 5, media data for the host
// in blocks 6 to 20 and 27 and the tone curve's number minus 1 in block 11.
RibbonLoad BuildRibbon(const RibbonOrder& order);

}  // namespace board

// The printer's mechanisms around its motors: the head/pinch cam and the
// cutter carriage with their position sensors, the paper sensors over the
// paper path, the two front-lock switches and the FPGA's fault bit; the
// faults a test injects into them; and where the parts and the paper stood,
// kept in the state directory.
//
// Cam: DC motor 3 turns it; x runs from 0 to 720 "ProllEnc" counts between
// end stops, about 1 count per ms at full duty, raised by reverse. The left
// sensor (FPGA register 0x08 bit 0) sees the cam over [60, 400) and
// [430, 700), the right one (bit 1) over [70, 100), [155, 240) and
// [330, 450): Home lies below 60, Pos1 at 100-155, Pos2 at 240-330, Pos3 at
// 400-430, Pos4 above 450.
//
// Cutter: DC motor 2 drives the carriage from 0 (LEFT) to 1000 (RIGHT),
// reverse towards RIGHT, about 4 units per ms at full duty. "CutterL"
// (bit 3) and "CutterR" (bit 2) are on within 2 % of their end. The blade
// crossing the middle cuts the paper at the cut line.
//
// Slitters (model 5360): two blade carriages on one rail, the left on DC
// motor 4 measured from the left frame edge, the right on motor 5 from the
// right edge; reverse moves a carriage out. x runs from 0 to 4000 counts of
// its encoder (channels 5 and 6), about 4.8 counts per ms at full duty,
// 2.4 counts a print dot across the 1844-dot rail; a carriage runs on a few
// counts after its motor brakes. The home sensors (FPGA register 0x08 bits
// 8 and 9) are on while x is 20 counts or less. Blades that come closer
// than the contact gap stop where they touch.
//
// Slit pinch (model 5360): DC motor 6 lowers the roller (forward) or lifts
// it (reverse) over 200 units, about 1 unit a millisecond at full duty;
// "SlitPinchUp" (bit 10) is on only at the top, "SlitPinchDown" (bit 11)
// only at the bottom. Down, it closes the slitter stepper's roller on the
// paper beyond "SlitterIn".
//
// Trim tray (model 5360): a blade out of its home slits a strip off the
// paper the slitter's roller carries past it, and the strip falls into the
// tray, which a person empties. No sensor watches the tray.
//
// Paper sensors: reflective sensors on co-processor A/D inputs that read
// about 800 over paper and 80 without, at their lines of the paper path
// ("SlitterIn" and "SlitterOut" on the model 5360 only). They are lit by the
// photo-sensor LED on GPIO bank 6 bit 0, which hangs from the supply: it
// lights only while that pin drives low; dark, every sensor reads 80.
//
// Front locks: GPIO inputs GP1[15] (left) and GP2[7] (right), low while the
// lock is closed. A bouncing lock switch chatters for a while after each
// change before it settles. FPGA fault: status register 0x04 bit 3.
#pragma once

#include <cstdint>
#include <string>

#include "platform/board/dc_motors.h"
#include "platform/board/fpga.h"
#include "platform/board/gpio.h"
#include "platform/board/msp430.h"
#include "platform/board/paper_path.h"
#include "platform/board/steppers.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Mechanics {
 public:
  // The slitter parts exist on the model 5360 only.
  enum class Part { kCam, kCutter, kSlitterLeft, kSlitterRight, kSlitPinch };
  enum class Sensor {
    kCamLeft,
    kCamRight,
    kCutterLeft,
    kCutterRight,
    kPaperEnd,
    kPrintPosi,
    kSlitterIn,
    kSlitterOut,
    kFrontLockLeft,  // on: closed
    kFrontLockRight,
    kSlitterLeftHome,
    kSlitterRightHome,
    kSlitPinchUp,
    kSlitPinchDown,
    kCount,
  };
  enum class Fault { kNone, kStuckOff, kStuckOn, kFlicker };

  // The DC motors that drive the parts.
  static constexpr int kCutterMotor = 2;
  static constexpr int kCamMotor = 3;
  static constexpr int kSlitterLeftMotor = 4;
  static constexpr int kSlitterRightMotor = 5;
  static constexpr int kSlitPinchMotor = 6;

  static constexpr double kCamTravel = 720.0;
  static constexpr double kCutterTravel = 1000.0;
  static constexpr double kSlitterTravel = 4000.0;
  static constexpr double kSlitterHomeReach = 20.0;
  static constexpr double kSlitterCountsPerMs = 4.8;
  static constexpr double kSlitterCoast = 8.0;  // counts at full duty
  static constexpr double kRailDots = 1844.0;
  static constexpr double kSlitterCountsPerDot = 2.4;
  static constexpr double kDefaultContactGap = 300.0;  // dots
  static constexpr double kSlitPinchTravel = 200.0;
  static constexpr double kSlitPinchSensorReach = 2.0;
  static constexpr double kCamRest = 30.0;         // where a new printer's cam stands, at Home
  static constexpr double kCamPinchCloses = 60.0;  // the feed roller's pinch is open at Home, below this
  static constexpr double kCamPos4 = 450.0;        // from here on the head presses on the paper
  static constexpr double kCutLine = 67255.0;
  static constexpr double kPaperEndLine = 64832.0;
  static constexpr double kPrintPosiLine = 66832.0;
  static constexpr double kSlitterInLine = 67587.0;
  static constexpr double kSlitterOutLine = 68244.0;
  static constexpr uint16_t kPaperReading = 800;
  static constexpr uint16_t kNoPaperReading = 80;
  static constexpr vcpu::Nanos kFlickerHalfPeriod = 10 * vcpu::kMilli;
  static constexpr vcpu::Nanos kBounceHalfPeriod = 7 * vcpu::kMilli;
  static constexpr int kPhotoSensorLedPin = 6 * 16 + 0;

  // file: where the parts' positions persist (empty: nothing persists).
  Mechanics(vcpu::Cpu& cpu, Fpga& fpga, Gpio& gpio, Msp430& msp430, DcMotors& motors, Steppers& steppers,
            PaperPath& paper, int model, std::string file);
  // The board was reset: the parts stay, the switches drive their inputs
  // again.
  void Resync();
  // Writes where the parts and the paper stand when it changed since the
  // last write (StateError when it cannot): the motors as they were last
  // brought up to the moment, so a save does not move the simulation on.
  void Persist();

  // ---- parts ----
  double Position(Part part);
  void SetPosition(Part part, double x);
  // Wholly, or at a point of the travel (from the side the part is on).
  void Block(Part part, bool blocked);
  void BlockAt(Part part, double x);
  // Travel per millisecond at full duty.
  void SetSpeed(Part part, double per_ms);
  // The cam at Pos4: the head presses the ribbon onto the paper.
  bool HeadDown() { return Position(Part::kCam) >= kCamPos4; }
  // How close the two blades come before they touch, in dots.
  void SetContactGap(double dots);

  // ---- sensors ----
  // What the sensor shows now, its fault included.
  bool Level(Sensor sensor);
  void SetFault(Sensor sensor, Fault fault);
  // A dirty window over a paper sensor: the dirt throws light back, so it
  // reads `empty` without paper, and dims the paper, which reads only
  // `covered` (0, 0: clean again).
  void SetDirt(Sensor sensor, uint16_t empty, uint16_t covered) { dirt_[static_cast<int>(sensor)] = {empty, covered}; }
  // Reads of the FPGA sensor register.
  uint64_t SensorRegisterReads() const { return sensor_reads_; }

  // ---- covers and the FPGA ----
  void SetLocks(bool left_closed, bool right_closed);
  // From now on each lock switch chatters for this long after it changes
  // (0: clean switches).
  void SetLockBounce(vcpu::Nanos duration) { bounce_ = duration; }
  // Whether the photo-sensor LED lights the paper sensors.
  bool PhotoSensorLedLit();
  bool LeftLockClosed() const { return left_closed_; }
  bool RightLockClosed() const { return right_closed_; }
  void OpenCover() { SetLocks(false, false); }
  void CloseCover() { SetLocks(true, true); }
  void SetFpgaFault(bool fault);

  // ---- the trim tray (model 5360) ----
  // The slit strips in the tray, in lines of strip.
  double TrimTrayLines() const { return trim_tray_lines_; }
  void EmptyTrimTray() { trim_tray_lines_ = 0.0; }

 private:
  struct Binding {
    int motor;
    double travel;
    double sign;  // x = sign x the shaft position
  };
  static Binding Bind(Part part);
  bool SlitPinchDown();
  bool Truth(Sensor sensor);
  uint16_t SensorRegister();
  uint16_t Reading(Sensor sensor);
  // A lock's switch: the lock's state, chattering while it bounces.
  bool LockSwitch(int lock, bool closed);
  // Drives the lock inputs, and keeps driving a flickering or bouncing one.
  void DriveLocks();
  void Load();
  std::string StateText() const;
  double LastPosition(Part part) const;
  void OnSlitterStep(int32_t quarters);

  vcpu::Cpu& cpu_;
  Fpga& fpga_;
  Gpio& gpio_;
  DcMotors& motors_;
  PaperPath& paper_;
  bool slitters_;  // the model 5360's slitters and slit pinch
  std::string file_;
  std::string saved_;  // what the file holds
  Fault faults_[static_cast<int>(Sensor::kCount)] = {};
  struct Dirt {
    uint16_t empty = 0;  // 0: clean
    uint16_t covered = 0;
  };
  Dirt dirt_[static_cast<int>(Sensor::kCount)] = {};
  bool left_closed_ = true;
  bool right_closed_ = true;
  vcpu::Nanos bounce_ = 0;
  vcpu::Nanos bounce_until_[2] = {};  // left, right
  uint64_t sensor_reads_ = 0;
  vcpu::EventId lock_flicker_;
  double trim_tray_lines_ = 0.0;
};

}  // namespace board

// The slitter unit's devices (declared with their kinds in firmware/driver),
// constructed by the start-up right after the drivers' own of each kind: the
// binary sensors (registered to be numbered after the shared ones), the A/D
// sensors and the motors.
#pragma once

void ConstructSlitterSensors();
void ConstructSlitterAdSensors();
void ConstructSlitterMotors();

import { mat4, quat, vec3 } from 'gl-matrix';

/** The orbit camera around a fixed target, world space with Z up. */
export interface OrbitCamera {
  distance: number;
  pitch: number;
  yaw: number;
}

const target = vec3.fromValues(0, 0, 50);
const up = vec3.fromValues(0, 0, 1);
// The renderer's camera looks along +X before it is turned.
const referenceDirection = vec3.fromValues(1, 0, 0);

export const minDistance = 30;
export const maxDistance = 600;
export const maxPitch = Math.PI / 2 - 0.1;
const dragFactor = 0.005;
const wheelFactor = 0.002;

export function startCamera(): OrbitCamera {
  return { distance: 200, pitch: Math.PI / 4, yaw: Math.PI / 4 };
}

export function resetCamera(camera: OrbitCamera): void {
  Object.assign(camera, startCamera());
}

/** A drag by (dx, dy) client pixels: right turns about Z, down raises the camera. */
export function dragCamera(camera: OrbitCamera, dx: number, dy: number): void {
  camera.yaw += dx * dragFactor;
  camera.pitch = clamp(camera.pitch + dy * dragFactor, -maxPitch, maxPitch);
}

/** A wheel step: a positive delta moves away, in proportion to the distance. */
export function zoomCamera(camera: OrbitCamera, deltaY: number): void {
  camera.distance = clamp(camera.distance + deltaY * wheelFactor * camera.distance, minDistance, maxDistance);
}

export interface CameraFrame {
  position: vec3;
  rotation: quat;
  view: mat4;
  projection: mat4;
}

export function cameraFrame(camera: OrbitCamera, aspect: number): CameraFrame {
  const { distance, pitch, yaw } = camera;
  const position = vec3.fromValues(
    target[0] + distance * Math.cos(pitch) * Math.cos(yaw),
    target[1] + distance * Math.cos(pitch) * Math.sin(yaw),
    target[2] + distance * Math.sin(pitch),
  );
  const direction = vec3.normalize(vec3.create(), vec3.subtract(vec3.create(), target, position));
  const rotation = quat.rotationTo(quat.create(), referenceDirection, direction);
  const projection = mat4.perspective(mat4.create(), Math.PI / 4, aspect, 0.1, 3000);
  const view = mat4.lookAt(mat4.create(), position, target, up);
  return { position, rotation, view, projection };
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

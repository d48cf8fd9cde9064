import { vec3 } from 'gl-matrix';
import { describe, expect, it } from 'vitest';
import {
  cameraFrame,
  dragCamera,
  maxDistance,
  maxPitch,
  minDistance,
  resetCamera,
  startCamera,
  zoomCamera,
} from '../../../ui/components/preview/orbitCamera.ts';

describe('orbit camera', () => {
  it('starts 200 away from (0, 0, 50) at pitch and yaw pi/4', () => {
    const { position, view, projection } = cameraFrame(startCamera(), 640 / 480);
    const c = 200 * Math.cos(Math.PI / 4);
    expect(vec3.distance(position, [c * Math.cos(Math.PI / 4), c * Math.sin(Math.PI / 4), 50 + c])).toBeLessThan(1e-4);
    // The view matrix puts the target straight ahead, at the distance.
    expect(vec3.distance(vec3.transformMat4(vec3.create(), [0, 0, 50], view), [0, 0, -200])).toBeLessThan(1e-4);
    expect(projection[0] / projection[5]).toBeCloseTo(480 / 640);
  });

  it("turns the renderer's reference direction onto the viewing direction", () => {
    const camera = startCamera();
    dragCamera(camera, 123, -45);
    const { position, rotation } = cameraFrame(camera, 4 / 3);
    const looking = vec3.transformQuat(vec3.create(), [1, 0, 0], rotation);
    const expected = vec3.normalize(vec3.create(), vec3.subtract(vec3.create(), [0, 0, 50], position));
    expect(vec3.distance(looking, expected)).toBeLessThan(1e-5);
  });

  it.each([
    // dx, dy, expected yaw change, expected pitch
    [100, 0, 0.5, Math.PI / 4],
    [0, 20, 0, Math.PI / 4 + 0.1],
    [0, 100_000, 0, maxPitch],
    [0, -100_000, 0, -maxPitch],
  ])('drags by (%i, %i)', (dx, dy, yawChange, pitch) => {
    const camera = startCamera();
    dragCamera(camera, dx, dy);
    expect(camera.yaw - Math.PI / 4).toBeCloseTo(yawChange);
    expect(camera.pitch).toBeCloseTo(pitch);
  });

  it('stops a long drag down at an elevation of pi/2 - 0.1', () => {
    const camera = startCamera();
    for (let i = 0; i < 500; i++) dragCamera(camera, 0, 10);
    expect(camera.pitch).toBeCloseTo(1.4708, 4);
  });

  it.each([
    // wheel deltas, expected distance
    [[100], 240],
    [[-100], 160],
    [Array(100).fill(100), maxDistance],
    [Array(100).fill(-100), minDistance],
  ])('zooms by %j', (deltas, distance) => {
    const camera = startCamera();
    for (const delta of deltas) zoomCamera(camera, delta);
    expect(camera.distance).toBeCloseTo(distance);
  });

  it('returns to the start view', () => {
    const camera = startCamera();
    dragCamera(camera, 300, 300);
    zoomCamera(camera, 500);
    resetCamera(camera);
    expect(camera).toEqual(startCamera());
  });
});

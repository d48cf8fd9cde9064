import { dragCamera, resetCamera, zoomCamera, type OrbitCamera } from './orbitCamera.ts';

/** Binds drag, wheel and double click on the canvas to the camera; gives the function that unbinds them. */
export function attachOrbitInput(canvas: HTMLCanvasElement, camera: OrbitCamera): () => void {
  let origin: { x: number; y: number } | undefined;

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    origin = { x: event.clientX, y: event.clientY };
    canvas.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent) => {
    if (!origin) return;
    dragCamera(camera, event.clientX - origin.x, event.clientY - origin.y);
    origin = { x: event.clientX, y: event.clientY };
  };
  const onPointerEnd = (event: PointerEvent) => {
    if (event.button !== 0) return;
    origin = undefined;
    if (canvas.hasPointerCapture?.(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
  };
  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    zoomCamera(camera, event.deltaY);
  };
  const onDoubleClick = () => resetCamera(camera);

  canvas.addEventListener('pointerdown', onPointerDown);
  canvas.addEventListener('pointermove', onPointerMove);
  canvas.addEventListener('pointerup', onPointerEnd);
  canvas.addEventListener('pointerleave', onPointerEnd);
  canvas.addEventListener('wheel', onWheel, { passive: false });
  canvas.addEventListener('dblclick', onDoubleClick);
  return () => {
    canvas.removeEventListener('pointerdown', onPointerDown);
    canvas.removeEventListener('pointermove', onPointerMove);
    canvas.removeEventListener('pointerup', onPointerEnd);
    canvas.removeEventListener('pointerleave', onPointerEnd);
    canvas.removeEventListener('wheel', onWheel);
    canvas.removeEventListener('dblclick', onDoubleClick);
  };
}

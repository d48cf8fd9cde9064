import { useEffect, useRef, useState } from 'preact/hooks';
import { ModelRenderer, type model } from 'war3-model';
import type { CdnStorage, FolderNode } from '../../content/index.ts';
import { loadModelTextures, type TextureStatus } from './modelTextures.ts';
import { cameraFrame, startCamera } from './orbitCamera.ts';
import { attachOrbitInput } from './orbitInput.ts';

export interface ModelViewerProps {
  model: model.Model;
  fileName: string;
  root: FolderNode;
  storage: Pick<CdnStorage, 'downloadFile'>;
  /** Moves the preview window to its error line. */
  onError: (message: string) => void;
}

const statusLabels: Record<TextureStatus['status'], string> = {
  ok: '✓',
  not_found: 'not found',
  wrong_ext: 'wrong type',
  download_fail: 'download error',
  decode_fail: 'decode error',
};

export function ModelViewer({ model, fileName, root, storage, onError }: ModelViewerProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const camera = useRef(startCamera()).current;
  const [statuses, setStatuses] = useState<TextureStatus[]>([]);

  useEffect(() => {
    const canvas = canvasRef.current!;
    const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
    if (!gl) {
      onError('WebGL not available');
      return;
    }
    let cancelled = false;
    let renderer: ModelRenderer | undefined;
    let frameRequest = 0;
    let lastFrame = 0;
    let removeInput: (() => void) | undefined;

    const drawFrame = (time: number) => {
      if (cancelled || !renderer) return;
      renderer.update(time - lastFrame);
      lastFrame = time;
      const frame = cameraFrame(camera, canvas.width / canvas.height);
      renderer.setCamera(frame.position, frame.rotation);
      gl.clearColor(0.15, 0.15, 0.15, 1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      gl.enable(gl.DEPTH_TEST);
      gl.depthFunc(gl.LEQUAL);
      renderer.render(frame.view, frame.projection, { wireframe: false });
      frameRequest = requestAnimationFrame(drawFrame);
    };

    const start = async () => {
      const created = new ModelRenderer(model);
      renderer = created;
      created.initGL(gl);
      created.setLightPosition([200, 200, 200]);
      created.setLightColor([1, 1, 1]);
      if (model.Sequences.length > 0) created.setSequence(0);
      const loaded = await loadModelTextures({ fileName, textures: model.Textures, root, storage }, created, () => cancelled);
      if (!loaded || cancelled) return;
      setStatuses(loaded);
      lastFrame = performance.now();
      removeInput = attachOrbitInput(canvas, camera);
      frameRequest = requestAnimationFrame(drawFrame);
    };
    // A renderer that cannot take the model leaves an empty canvas; the page goes on.
    start().catch((failure) => console.error(failure));

    return () => {
      cancelled = true;
      try {
        removeInput?.();
      } catch {
        // Listeners of a canvas that is already gone.
      }
      cancelAnimationFrame(frameRequest);
      try {
        renderer?.destroy();
      } catch {
        // The context may be lost; nothing is left to release then.
      }
      renderer = undefined;
    };
  }, []);

  const okCount = statuses.filter((entry) => entry.status === 'ok').length;
  return (
    <>
      <div class="preview-canvas-wrap">
        <canvas ref={canvasRef} class="preview-canvas" width={640} height={480} />
      </div>
      {statuses.length > 0 && (
        <div class="preview-texture-debug">
          <div class="preview-texture-debug-title">
            Textures ({okCount}/{statuses.length})
          </div>
          <ul class="preview-texture-debug-list">
            {statuses.map((entry, index) => (
              <li key={index} class={`preview-texture-debug-item preview-texture-debug-${entry.status}`} title={entry.detail}>
                <span class="preview-texture-debug-path">{entry.path}</span>
                <span class="preview-texture-debug-status">{statusLabels[entry.status]}</span>
                <span class="preview-texture-debug-detail">{entry.detail}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}

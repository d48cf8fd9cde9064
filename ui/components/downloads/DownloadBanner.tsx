import type { DownloadStatus } from './downloads.ts';

interface DownloadBannerProps {
  busyLabel: string | null;
  status: DownloadStatus | null;
}

/** The banner's slot keeps its height whether or not a banner shows. */
export function DownloadBanner({ busyLabel, status }: DownloadBannerProps) {
  const done = status?.phase === 'done';
  return (
    <div class="download-status-slot">
      {(busyLabel !== null || status !== null) && (
        <div class={`download-banner download-banner-fixed ${done ? 'download-banner-done' : 'download-banner-loading'}`}>
          {done ? (
            <>
              <span class="download-banner-icon">✓</span>
              <span>{status.text}</span>
            </>
          ) : (
            `Downloading: ${busyLabel ?? status?.text}...`
          )}
        </div>
      )}
    </div>
  );
}

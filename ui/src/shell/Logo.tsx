interface LogoProps {
  size?: number;
  markOnly?: boolean;
  version?: string;
}

export function Logo({ size = 32, markOnly = false, version }: LogoProps) {
  return (
    <span className="inline-flex items-center gap-2">
      <img src="/logo.png" alt="Logo Orbeka" width={size} height={size} />
      {!markOnly && (
        <span className="flex flex-col leading-tight">
          <span className="font-semibold text-slate-900">Orbeka</span>
          {version ? (
            <span className="text-[10px] text-slate-500">{`Version ${version}`}</span>
          ) : null}
        </span>
      )}
    </span>
  );
}

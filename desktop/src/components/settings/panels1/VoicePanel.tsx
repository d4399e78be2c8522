// 语音: the microphone permission, dictation and its shortcuts, reading aloud and its rate.
import { useEffect, useState } from 'react';
import { Row, SaveBar, SectionCard, Switch, useSettings, useSliceDraft, type PanelProps } from '../shared';
import { microphoneStateText, speechRate } from '../../../lib/preferences';
import { ComboField } from './ComboField';

/** How the dictation hint names the shell's facility for keys that act outside the window. */
const GLOBAL_SHORTCUT_FACILITY = '桌面壳层全局热键';

export function VoicePanel(_props: PanelProps) {
  const { save } = useSettings();
  const [voice, setVoice] = useSliceDraft('voice');
  const [shortcuts, setShortcuts] = useSliceDraft('shortcuts');
  const [micState, setMicState] = useState('检测中…');

  useEffect(() => {
    let live = true;
    void microphoneStateText().then((text) => {
      if (live) setMicState(text);
    });
    return () => {
      live = false;
    };
  }, []);

  const rate = speechRate(voice.rate);

  return (
    <>
      <SectionCard title="语音">
        <Row title="麦克风权限" hint="系统权限状态（真实查询）">
          <b className="mono">{micState}</b>
        </Row>
        <Row title="语音输入（听写）" hint="开启后输入框出现麦克风按钮（SpeechRecognition，config.voice.input_enabled）">
          <Switch label="语音输入" checked={voice.input_enabled} onChange={(on) => setVoice((v) => ({ ...v, input_enabled: on }))} />
        </Row>
        <Row title="听写开关快捷键" hint={`全局热键（${GLOBAL_SHORTCUT_FACILITY}；当前环境仅应用内生效时会如实标注）`}>
          <ComboField field="dictation" label="听写开关快捷键" shortcuts={shortcuts} setShortcuts={setShortcuts} />
        </Row>
        <Row title="按住听写快捷键" hint="在应用内按住，即可在输入框中听写（config.shortcuts.ptt）">
          <ComboField field="ptt" label="按住听写快捷键" shortcuts={shortcuts} setShortcuts={setShortcuts} />
        </Row>
        <Row title="语音朗读（TTS）" hint="助手回复自动朗读（speechSynthesis，config.voice.tts_enabled）">
          <Switch label="语音朗读" checked={voice.tts_enabled} onChange={(on) => setVoice((v) => ({ ...v, tts_enabled: on }))} />
        </Row>
        <Row title="朗读语速" hint={`rate = ${rate.toFixed(1)}（0.5 – 2.0）`}>
          <input
            type="range"
            aria-label="朗读语速"
            min={0.5}
            max={2}
            step={0.1}
            value={rate}
            onChange={(e) => setVoice((v) => ({ ...v, rate: Number(e.target.value) }))}
          />
          <span className="mono">{rate.toFixed(1)}x</span>
        </Row>
      </SectionCard>
      <SaveBar label="保存语音设置" onSave={() => save({ voice, shortcuts }, '语音设置已保存')} />
    </>
  );
}
